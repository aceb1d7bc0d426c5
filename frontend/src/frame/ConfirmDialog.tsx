import { AnimatePresence, motion, useIsPresent } from "motion/react";
import { TriangleAlert } from "lucide-react";
import { useRef, type KeyboardEvent } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import { useModal } from "../shared/modal";
import { useStore } from "../shared/store";
import type { ConfirmController, ConfirmRequest } from "../shared/confirm";

export function ConfirmDialog({ controller }: { controller: ConfirmController }) {
  const request = useStore(controller);
  return (
    <AnimatePresence>
      {request && (
        <motion.div
          key="confirm-layer"
          className="fixed inset-0 flex items-center justify-center"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.18 }}
        >
          <div data-testid="confirm-backdrop" className="absolute inset-0 bg-black/65 backdrop-blur-sm" onClick={() => controller.answer(false)} />
          <ConfirmPanel key={request.id} request={request} controller={controller} />
        </motion.div>
      )}
    </AnimatePresence>
  );
}

/**
 * One question, to be answered before anything else: its confirm button takes the focus, the
 * keyboard stays inside and the page behind is inert until it is answered, Escape answering
 * Cancel; the focus then goes back where it was (a later question in its place takes it on).
 */
function ConfirmPanel({ request, controller }: { request: ConfirmRequest; controller: ConfirmController }) {
  const panel = useRef<HTMLDivElement>(null);
  const confirmButton = useRef<HTMLButtonElement>(null);
  const cancelButton = useRef<HTMLButtonElement>(null);
  useModal(panel, { open: useIsPresent(), holdsFocus: true, initialFocus: confirmButton, onEscape: () => controller.answer(false) });

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    event.stopPropagation();
    controller.answer(event.target !== cancelButton.current);
  };

  const danger = request.tone === "danger";
  return (
    <motion.div
      ref={panel}
      role="dialog"
      aria-modal="true"
      aria-labelledby="confirm-title"
      onKeyDown={onKeyDown}
      initial={{ opacity: 0, scale: 0.96, y: 8 }}
      animate={{ opacity: 1, scale: 1, y: 0 }}
      transition={{ duration: 0.18, ease: "easeOut" }}
      className="relative w-full max-w-md rounded-2xl border border-white/[0.06] bg-ink-900 p-6 shadow-2xl"
    >
      <div className="flex gap-4">
        <div
          className={joinClassNames(
            "flex h-10 w-10 shrink-0 items-center justify-center rounded-xl",
            danger ? "bg-rose-500/15 text-rose-300" : "bg-ember-500/15 text-ember-300",
          )}
        >
          <TriangleAlert size={20} />
        </div>
        <div>
          <h2 id="confirm-title" className="font-display text-lg font-bold text-white">
            {request.title}
          </h2>
          {request.body && <p className="mt-1 text-sm text-ink-200">{request.body}</p>}
        </div>
      </div>
      <div className="mt-6 flex justify-end gap-2">
        <button
          ref={cancelButton}
          type="button"
          onClick={() => controller.answer(false)}
          className="rounded-lg border border-white/10 px-4 py-2 text-sm text-ink-100 hover:bg-white/5 focus-visible:focus-ring-gapped"
        >
          {request.cancelLabel ?? "Cancel"}
        </button>
        <button
          ref={confirmButton}
          type="button"
          onClick={() => controller.answer(true)}
          className={
            danger
              ? "rounded-lg border border-rose-500/50 bg-rose-500/15 px-4 py-2 text-sm font-semibold text-rose-200 hover:bg-rose-500/25 focus-visible:focus-ring-gapped"
              : "ember-button"
          }
        >
          {request.confirmLabel ?? "Confirm"}
        </button>
      </div>
    </motion.div>
  );
}
