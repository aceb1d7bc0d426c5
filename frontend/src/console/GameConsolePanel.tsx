import { AnimatePresence, motion } from "motion/react";
import { ArrowDownToLine, Copy, Eraser, Square, Terminal, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import type { LaunchInstallProgress, LaunchLine } from "./commands";
import { LINE_MARKERS, consoleCopyText, installBarPercent, installStepLabel, sessionPill, type PillTone } from "./display";
import type { GameSessionState } from "./session";

export type GameConsolePanelProps = {
  open: boolean;
  session: GameSessionState | null;
  lines: LaunchLine[];
  install: LaunchInstallProgress | null;
  onClose(): void;
  onKill(): void;
  onClear(): void;
};

/** How close to the end a scroll still counts as following the output. */
const FOLLOW_DISTANCE_PX = 24;

const PILL_LOOKS: Record<PillTone, string> = {
  neutral: "border-white/10 bg-white/5 text-ink-100",
  warn: "border-amber-400/30 bg-amber-400/10 text-amber-200",
  ok: "border-emerald-400/30 bg-emerald-400/10 text-emerald-200",
  danger: "border-rose-400/30 bg-rose-400/10 text-rose-200",
};

const LINE_LOOKS: Record<LaunchLine["kind"], string> = { system: "text-ember-300", stderr: "text-red-400", stdout: "text-ink-100" };

function HeaderButton(props: { label: string; onClick(): void; active?: boolean; danger?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.active}
      onClick={props.onClick}
      className={joinClassNames(
        "flex items-center gap-1.5 rounded-lg border px-2.5 py-1.5 text-xs font-medium transition-colors",
        props.danger
          ? "border-rose-500/40 bg-rose-500/10 text-rose-200 hover:bg-rose-500/20"
          : props.active
            ? "border-ember-500/50 bg-ember-500/15 text-ember-200"
            : "border-white/5 bg-white/[0.02] text-ink-200 hover:text-white",
      )}
    >
      {props.children}
      {props.label}
    </button>
  );
}

function InstallStrip({ install }: { install: LaunchInstallProgress }) {
  return (
    <div data-testid="install-strip" className="border-b border-white/5 px-5 py-2">
      <div className="flex items-center justify-between gap-4 text-xs">
        <span className="text-ink-100">{installStepLabel(install)}</span>
        <span className="max-w-[50%] truncate font-mono text-ink-300">{install.detail}</span>
      </div>
      <div className="mt-1.5 h-1 overflow-hidden rounded-full bg-white/5">
        <div data-testid="install-bar" className="h-full rounded-full bg-ember-500 transition-[width] duration-200" style={{ width: `${installBarPercent(install)}%` }} />
      </div>
    </div>
  );
}

export function GameConsolePanel({ open, session, lines, install, onClose, onKill, onClear }: GameConsolePanelProps) {
  const output = useRef<HTMLDivElement>(null);
  const [follow, setFollow] = useState(true);

  // Each opening starts by following the output again.
  useEffect(() => {
    if (open) setFollow(true);
  }, [open]);

  useEffect(() => {
    const element = output.current;
    if (follow && element) element.scrollTop = element.scrollHeight;
  }, [follow, lines, open]);

  const onScroll = () => {
    const element = output.current;
    if (!element) return;
    setFollow(element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE_PX);
  };

  const copy = () => {
    navigator.clipboard?.writeText(consoleCopyText(lines)).catch(() => undefined);
  };

  const pill = sessionPill(session);
  const stoppable = session?.kind === "starting" || session?.kind === "running";
  return (
    <AnimatePresence>
      {open && (
        <motion.section
          key="game-console"
          data-testid="game-console"
          aria-label="Game console"
          initial={{ y: "100%" }}
          animate={{ y: 0 }}
          exit={{ y: "100%" }}
          transition={{ type: "spring", stiffness: 260, damping: 30 }}
          // Starts where the sidebar (w-60) ends: the console never covers the navigation.
          className="fixed right-0 bottom-0 left-60 flex h-[44vh] min-h-[280px] flex-col border-t border-white/10 bg-ink-900/95 shadow-2xl backdrop-blur"
        >
          <header className="flex items-center gap-3 border-b border-white/5 px-5 py-3">
            <Terminal size={18} className="text-ember-400" />
            <div className="min-w-0">
              <p className="text-[10px] font-semibold tracking-[0.2em] text-ember-400 uppercase">Game console</p>
              <p data-testid="console-session" className="truncate font-mono text-xs text-ink-200">
                {session?.sessionId ?? "—"}
              </p>
            </div>
            <span data-testid="console-pill" data-tone={pill.tone} className={joinClassNames("rounded-full border px-2.5 py-0.5 text-[11px] font-semibold uppercase", PILL_LOOKS[pill.tone])}>
              {pill.label}
            </span>
            <div className="ml-auto flex items-center gap-2">
              <HeaderButton label="Auto-scroll" active={follow} onClick={() => setFollow((on) => !on)}>
                <ArrowDownToLine size={14} />
              </HeaderButton>
              <HeaderButton label="Copy" onClick={copy}>
                <Copy size={14} />
              </HeaderButton>
              <HeaderButton label="Clear" onClick={onClear}>
                <Eraser size={14} />
              </HeaderButton>
              {stoppable && (
                <HeaderButton label="Stop" danger onClick={onKill}>
                  <Square size={14} />
                </HeaderButton>
              )}
              <HeaderButton label="Close" onClick={onClose}>
                <X size={14} />
              </HeaderButton>
            </div>
          </header>
          {session?.kind === "starting" && install && <InstallStrip install={install} />}
          <div ref={output} data-testid="console-output" onScroll={onScroll} className="scrollbar-thin flex-1 overflow-y-auto bg-[#06070a] px-5 py-3 font-mono text-xs">
            {lines.length === 0 ? (
              <p className="text-ink-300">Console is empty. Output appears here once the launch starts…</p>
            ) : (
              lines.map((entry, index) => (
                <div key={index} data-kind={entry.kind} className="flex gap-2">
                  <span className="text-ink-300 select-none">{LINE_MARKERS[entry.kind]}</span>
                  <span className={joinClassNames("break-words whitespace-pre-wrap", LINE_LOOKS[entry.kind])}>{entry.line}</span>
                </div>
              ))
            )}
          </div>
        </motion.section>
      )}
    </AnimatePresence>
  );
}
