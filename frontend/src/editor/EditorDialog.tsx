import { motion } from "motion/react";
import { useRef, type ReactNode, type RefObject } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import { InLayer } from "../shared/layers";
import { useModal } from "../shared/modal";

type EditorDialogProps = {
  name: string;
  titleId: string;
  className: string;
  /** A click on the backdrop or Escape: the dialog decides whether it closes. */
  onDismiss(): void;
  /** The control that takes the focus as the dialog opens; else its first control. */
  initialFocus?: RefObject<HTMLElement | null>;
  children: ReactNode;
};

/** The layer, backdrop and entering panel the editor's own dialogs share. */
export function EditorDialog({ name, titleId, className, onDismiss, initialFocus, children }: EditorDialogProps) {
  const panel = useRef<HTMLDivElement>(null);
  useModal(panel, { open: true, holdsFocus: true, initialFocus, onEscape: onDismiss });
  return (
    <InLayer name="editor-dialogs">
      <div className="fixed inset-0 flex items-center justify-center p-6">
        <div data-testid={`${name}-backdrop`} className="absolute inset-0 bg-black/60 backdrop-blur-sm" onClick={onDismiss} />
        <motion.div
          ref={panel}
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
