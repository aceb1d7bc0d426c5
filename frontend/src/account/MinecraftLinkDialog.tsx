import { AnimatePresence, motion } from "motion/react";
import { Check, CircleAlert, Copy, ExternalLink, LoaderCircle, Pickaxe, X } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";
import { openExternal } from "../bridge";
import { joinClassNames } from "../shared/joinClassNames";
import { useModal } from "../shared/modal";
import type { DeviceCodeInfo } from "./commands";
import { webAddress } from "../catalogue/links";
import { expiryText, secondsLeft, type MinecraftLinkPhase } from "./link";

export type MinecraftLinkDialogProps = {
  open: boolean;
  phase: MinecraftLinkPhase;
  onCancel(): void;
  onClose(): void;
  onRetry(): void;
  /** Where the focus goes as the dialog closes when the control that opened it is gone. */
  returnFocus?: RefObject<HTMLElement | null>;
};

const COPIED_MS = 1500;

const STEPS = ["Open the Microsoft sign-in page", "Enter the code below when asked", "Sign in with the account that owns Minecraft"];

function useNow(everyMs: number): number {
  const [now, setNow] = useState(Date.now);
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
  return now;
}

function PollingBody({ code, startedAt, onCancel }: { code: DeviceCodeInfo; startedAt: number; onCancel(): void }) {
  const now = useNow(1000);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const copy = () => {
    navigator.clipboard
      ?.writeText(code.userCode)
      .then(() => setCopied(true))
      .catch(() => undefined);
  };

  return (
    <>
      <ol className="flex flex-col gap-2 text-sm text-ink-100">
        {STEPS.map((step, index) => (
          <li key={step} className="flex items-center gap-3">
            <span className="flex h-5 w-5 shrink-0 items-center justify-center rounded-full bg-ember-500/20 text-[11px] font-bold text-ember-300">{index + 1}</span>
            {step}
          </li>
        ))}
      </ol>
      <div className="mt-5 rounded-xl border border-white/10 bg-black/30 p-4">
        <p className="text-[11px] font-semibold tracking-[0.2em] text-ink-200 uppercase">Code</p>
        <div className="mt-1 flex items-center justify-between gap-3">
          <span data-testid="user-code" className="font-mono text-2xl font-bold tracking-[0.3em] text-white">
            {code.userCode}
          </span>
          <button
            type="button"
            onClick={copy}
            className={joinClassNames(
              "flex items-center gap-1.5 rounded-lg border px-2.5 py-1.5 text-xs font-medium",
              copied ? "border-emerald-400/40 bg-emerald-400/10 text-emerald-200" : "border-white/10 text-ink-100 hover:text-white",
            )}
          >
            {copied ? <Check size={14} /> : <Copy size={14} />}
            {copied ? "Copied" : "Copy"}
          </button>
        </div>
      </div>
      <p data-testid="code-expiry" className="mt-2 text-xs text-ink-200">
        {expiryText(secondsLeft(startedAt, code.expiresIn, now))}
      </p>
      <button
        type="button"
        className="ember-button mt-5 w-full justify-center"
        onClick={() => {
          // The address comes from outside; only a web page is the sign-in page.
          const address = webAddress(code.verificationUri);
          if (address) openExternal(address);
        }}
      >
        <ExternalLink size={16} /> Open Microsoft sign-in
      </button>
      <footer className="mt-5 flex items-center justify-between text-xs text-ink-200">
        <span className="flex items-center gap-2">
          <LoaderCircle size={14} className="animate-spin" /> Waiting for sign-in…
        </span>
        <button type="button" className="font-semibold text-ink-100 hover:text-white" onClick={onCancel}>
          Cancel
        </button>
      </footer>
    </>
  );
}

// The outcome's text, which the outcome's button names as its description.
const RESULT_ID = "minecraft-link-result";

function Body({ phase, onCancel, onClose, onRetry, action }: Omit<MinecraftLinkDialogProps, "open" | "returnFocus"> & { action: RefObject<HTMLButtonElement | null> }) {
  switch (phase.kind) {
    case "starting":
      return (
        <p className="flex items-center gap-2 text-sm text-ink-100">
          <LoaderCircle size={16} className="animate-spin text-ember-400" /> Requesting sign-in code…
        </p>
      );
    case "polling":
      return <PollingBody code={phase.deviceCode} startedAt={phase.startedAt} onCancel={onCancel} />;
    case "linked":
      return (
        <>
          <p id={RESULT_ID} className="flex items-center gap-2 rounded-xl border border-emerald-400/30 bg-emerald-400/10 p-3 text-sm text-emerald-100">
            <Check size={16} />
            <span>
              Linked as <strong>{phase.profile.name}</strong>
            </span>
          </p>
          <p className="mt-3 text-sm text-ink-200">You're ready to play. Your Minecraft profile will be used to authenticate with servers.</p>
          <button ref={action} type="button" aria-describedby={RESULT_ID} className="ember-button mt-5 w-full justify-center" onClick={onClose}>
            Done
          </button>
        </>
      );
    case "error":
      return (
        <>
          <p id={RESULT_ID} data-testid="link-error" className="flex items-center gap-2 rounded-xl [overflow-wrap:anywhere] border border-rose-400/30 bg-rose-400/10 p-3 text-sm text-rose-100">
            <CircleAlert size={16} className="shrink-0" />
            {phase.error}
          </p>
          <button ref={action} type="button" aria-describedby={RESULT_ID} className="ember-button mt-5 w-full justify-center" onClick={onRetry}>
            Try again
          </button>
        </>
      );
    case "idle":
      return null;
  }
}

export function MinecraftLinkDialog(props: MinecraftLinkDialogProps) {
  const { open, phase, onCancel, onClose, returnFocus } = props;
  // While the code is being polled, closing means giving up the sign-in.
  const close = phase.kind === "polling" ? onCancel : onClose;
  // Escape does nothing here: a sign-in under way is given up only by a button or the backdrop.
  const panel = useRef<HTMLDivElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const action = useRef<HTMLButtonElement>(null);
  useModal(panel, { open, holdsFocus: true, returnFocus });
  // A new phase replaces the body, and with it the control that may have had the focus: the
  // focus goes to the new body's button (else Close) rather than to the page. A link moves it to
  // Done, the one thing left to do.
  useLayoutEffect(() => {
    if (!open) return;
    const active = document.activeElement;
    const lost = !active || active === document.body;
    if (lost || phase.kind === "linked") (action.current ?? closeButton.current)?.focus({ preventScroll: true });
  }, [open, phase.kind]);
  return (
    <AnimatePresence>
      {open && (
        <motion.div
          key="minecraft-link"
          className="fixed inset-0 flex items-center justify-center"
          initial={{ opacity: 0 }}
          animate={{ opacity: 1 }}
          exit={{ opacity: 0 }}
          transition={{ duration: 0.18 }}
        >
          <div data-testid="link-backdrop" className="absolute inset-0 bg-black/65 backdrop-blur-sm" onClick={close} />
          <motion.div
            ref={panel}
            role="dialog"
            aria-modal="true"
            aria-labelledby="minecraft-link-title"
            initial={{ opacity: 0, scale: 0.96, y: 8 }}
            animate={{ opacity: 1, scale: 1, y: 0 }}
            exit={{ opacity: 0, scale: 0.96, y: 8 }}
            transition={{ duration: 0.2, ease: "easeOut" }}
            className="relative w-full max-w-md rounded-2xl border border-white/[0.06] bg-ink-900 p-6 shadow-2xl"
          >
            <header className="mb-5 flex items-start gap-3">
              <div className="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-ember-500/15 text-ember-300">
                <Pickaxe size={20} />
              </div>
              <div className="flex-1">
                <p className="text-[11px] font-semibold tracking-[0.2em] text-ember-400 uppercase">Minecraft account</p>
                <h2 id="minecraft-link-title" className="font-display text-lg font-bold text-white">
                  Link your Microsoft account
                </h2>
              </div>
              <button ref={closeButton} type="button" className="icon-button" aria-label="Close" onClick={close}>
                <X size={16} />
              </button>
            </header>
            <Body phase={phase} onCancel={onCancel} onClose={onClose} onRetry={props.onRetry} action={action} />
          </motion.div>
        </motion.div>
      )}
    </AnimatePresence>
  );
}
