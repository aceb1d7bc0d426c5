import { motion } from "motion/react";
import type { ReactNode } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import { InLayer } from "../shared/layers";

type EditorDialogProps = { name: string; titleId: string; className: string; onBackdrop(): void; children: ReactNode };

/** The layer, backdrop and entering panel the editor's own dialogs share. */
export function EditorDialog({ name, titleId, className, onBackdrop, children }: EditorDialogProps) {
  return (
    <InLayer name="editor-dialogs">
      <div className="fixed inset-0 flex items-center justify-center p-6">
        <div data-testid={`${name}-backdrop`} className="absolute inset-0 bg-black/60 backdrop-blur-sm" onClick={onBackdrop} />
        <motion.div
          role="dialog"
          aria-modal="true"
          aria-labelledby={titleId}
          initial={{ opacity: 0, scale: 0.96, y: 12 }}
          animate={{ opacity: 1, scale: 1, y: 0 }}
          transition={{ duration: 0.22 }}
          className={joinClassNames("relative w-full rounded-2xl border border-white/[0.06] bg-ink-900 p-6 shadow-2xl", className)}
        >
          {children}
        </motion.div>
      </div>
    </InLayer>
  );
}
