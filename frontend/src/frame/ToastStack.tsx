import { AnimatePresence, motion } from "motion/react";
import { CircleCheck, Info, TriangleAlert, X } from "lucide-react";
import { joinClassNames } from "../shared/joinClassNames";
import { CutText } from "../shared/CutText";
import { useStore } from "../shared/store";
import type { ToastController, ToastTone } from "../shared/toasts";

// A tone's tint is an image layer over the card's opaque base colour: given as a colour, the
// tint's light background would replace the base in the class merge and let the page show through.
const TONE_LOOK: Record<ToastTone, { card: string; tint: string; icon: string; Icon: typeof Info }> = {
  success: { card: "border-emerald-500/30 text-emerald-200", tint: "bg-linear-to-b from-emerald-500/[0.08] to-emerald-500/[0.08]", icon: "text-emerald-300", Icon: CircleCheck },
  error: { card: "border-rose-500/30 text-rose-200", tint: "bg-linear-to-b from-rose-500/[0.08] to-rose-500/[0.08]", icon: "text-rose-300", Icon: TriangleAlert },
  info: { card: "border-white/[0.07] text-ink-100", tint: "bg-linear-to-b from-white/[0.03] to-white/[0.03]", icon: "text-ember-300", Icon: Info },
};

export function ToastStack({ controller }: { controller: ToastController }) {
  const toasts = useStore(controller);
  return (
    <div className="pointer-events-none fixed top-16 right-5 flex w-80 flex-col gap-2" aria-live="polite">
      <AnimatePresence initial={false}>
        {toasts.map((toast) => {
          const look = TONE_LOOK[toast.tone];
          return (
            <motion.div
              key={toast.id}
              layout
              role="status"
              data-testid="toast"
              data-tone={toast.tone}
              initial={{ opacity: 0, x: 28, scale: 0.96 }}
              animate={{ opacity: 1, x: 0, scale: 1 }}
              exit={{ opacity: 0, x: 28, scale: 0.96 }}
              transition={{ duration: 0.2, ease: "easeOut" }}
              // A toast being read is not taken away: the pointer or the focus on it holds it.
              onPointerEnter={() => controller.hold(toast.id, "pointer")}
              onPointerLeave={() => controller.release(toast.id, "pointer")}
              onFocus={() => controller.hold(toast.id, "focus")}
              onBlur={(event) => {
                if (!event.currentTarget.contains(event.relatedTarget)) controller.release(toast.id, "focus");
              }}
              className={joinClassNames(
                "pointer-events-auto flex items-start gap-3 rounded-xl border bg-ink-900 p-3 shadow-2xl",
                look.card,
                look.tint,
              )}
            >
              <div className={joinClassNames("flex h-6 w-6 shrink-0 items-center justify-center", look.icon)}>
                <look.Icon size={16} />
              </div>
              <div className="min-w-0 flex-1" title={toast.detail} aria-description={toast.detail} data-testid="toast-text">
                <p className="text-[13px] font-semibold text-white" data-testid="toast-title">
                  {toast.title}
                </p>
                {toast.body && <CutText as="p" text={toast.body} className="text-xs" data-testid="toast-body" />}
              </div>
              <button type="button" aria-label="Dismiss" onClick={() => controller.dismiss(toast.id)} className="text-ink-200 hover:text-white">
                <X size={14} />
              </button>
            </motion.div>
          );
        })}
      </AnimatePresence>
    </div>
  );
}
