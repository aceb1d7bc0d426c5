import { AnimatePresence, motion } from "motion/react";
import { Check, X } from "lucide-react";
import { useRef, type ReactNode } from "react";
import { useModal } from "../shared/modal";
import { useStore } from "../shared/store";
import type { OverlayProps } from "../shared/viewProps";
import type { EditorServices } from "./services";

const POINTS: { ok: boolean; text: ReactNode }[] = [
  { ok: true, text: <><b>Editing locally</b> on your own machine is always allowed — same as modifying any file you own.</> },
  { ok: true, text: <><b>Permissive packs (MIT, GPL, CC)</b> can be edited, exported and shared, as long as you keep the original author credits.</> },
  { ok: false, text: <><b>All-rights-reserved packs</b> can be edited locally, but the launcher will <em>refuse to export or publish</em> the result. That's the authors' choice, not ours.</> },
  { ok: false, text: <><b>Bundled mods</b> have their own licenses. Even a permissive pack can contain an ARR mod — the launcher checks each mod and locks exports if any one of them forbids redistribution.</> },
  { ok: false, text: <><b>DMCA / takedown</b> requests from authors will be honoured for anything you publish through Tarnwicking.</> },
];

/** The editor's terms, asked once before the editor first opens. */
export function EditorTermsDialog({ services, setActiveTab }: OverlayProps<EditorServices>) {
  const terms = services.editorTerms;
  const { open, understood } = useStore(terms);
  const panel = useRef<HTMLDivElement>(null);
  useModal(panel, { open, holdsFocus: true, onEscape: () => terms.decline() });
  return (
    <AnimatePresence>
      {open && (
        <motion.div key="editor-terms" className="fixed inset-0 flex items-center justify-center p-6" initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }}>
          <div data-testid="editor-terms-backdrop" className="absolute inset-0 bg-black/80 backdrop-blur-sm" onClick={() => terms.decline()} />
          <div ref={panel} role="dialog" aria-modal="true" aria-labelledby="editor-terms-title" className="relative w-full max-w-xl rounded-2xl border border-white/[0.06] bg-ink-900 p-6 shadow-2xl">
            <button type="button" aria-label="Close" className="icon-button absolute right-4 top-4" onClick={() => terms.decline()}>
              <X size={16} />
            </button>
            <div className="text-[11px] font-semibold uppercase tracking-wider text-ember-400">Before you edit</div>
            <h2 id="editor-terms-title" className="mt-1 font-display text-xl font-bold text-white">
              You're responsible for respecting upstream licenses
            </h2>
            <p className="mt-3 text-sm text-ink-200">
              The launcher's modpack editor lets you customize installed packs locally. That part is fine for personal use. The lines you need to know:
            </p>
            <ul className="mt-3 flex flex-col gap-2 text-sm text-ink-100">
              {POINTS.map((point, n) => (
                <li key={n} className="flex gap-2">
                  {point.ok ? <Check size={16} className="mt-0.5 shrink-0 text-emerald-400" /> : <span className="w-4 shrink-0 text-center font-bold text-amber-400">!</span>}
                  <span>{point.text}</span>
                </li>
              ))}
            </ul>
            <div className="mt-4 rounded-lg border border-amber-500/30 bg-amber-500/10 p-3 text-sm text-amber-100">
              <b>In plain English:</b> the editor is a tool, you're the one publishing. If you keep your edits private, you're golden. If you want to share or host them, the launcher will only let you do that for packs and mods whose authors said yes.
            </div>
            <label className="mt-4 flex items-start gap-2 text-sm text-ink-100">
              <input type="checkbox" checked={understood} onChange={(event) => terms.setUnderstood(event.target.checked)} className="mt-1" />
              I understand — I'll respect upstream licenses and own the consequences of what I share.
            </label>
            <div className="mt-5 flex justify-end gap-2">
              <button type="button" className="ember-outline-button" onClick={() => terms.decline()}>
                Cancel
              </button>
              <button type="button" className="ember-button" disabled={!understood} onClick={() => terms.accept(setActiveTab)}>
                Enter editor
              </button>
            </div>
          </div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
