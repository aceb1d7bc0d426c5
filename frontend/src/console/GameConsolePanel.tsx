import { AnimatePresence, motion } from "motion/react";
import { ArrowDownToLine, Copy, Eraser, Square, Terminal, X } from "lucide-react";
import { memo, useEffect, useLayoutEffect, useRef, useState, type ReactNode, type Ref, type RefObject } from "react";
import { joinClassNames } from "../shared/joinClassNames";
import { useFocusHeir, useModal } from "../shared/modal";
import { CutText } from "../shared/CutText";
import type { LaunchInstallProgress, LaunchLine } from "./commands";
import { LINE_MARKERS, consoleCopyText, installBarPercent, installStepLabel, sessionPill, type PillTone } from "./display";
import type { GameSessionState } from "./session";

export type GameConsolePanelProps = {
  open: boolean;
  session: GameSessionState | null;
  lines: LaunchLine[];
  /** The running number of `lines[0]`: rows are keyed by it. */
  firstLineNumber: number;
  install: LaunchInstallProgress | null;
  onClose(): void;
  onKill(): void;
  onClear(): void;
  /** Finds the control that takes the focus back after Close when the one that had it before the launch is gone. */
  returnFocus?: () => HTMLElement | null;
};

/** The sheet's height over the page's lower part: the room the page leaves free below its content while it is open. */
export const CONSOLE_SHEET_HEIGHT = "h-console-sheet";

/** How close to the end a scroll still counts as following the output. */
const FOLLOW_DISTANCE_PX = 24;

const PILL_LOOKS: Record<PillTone, string> = {
  neutral: "border-white/10 bg-white/5 text-ink-100",
  warn: "border-amber-400/30 bg-amber-400/10 text-amber-200",
  ok: "border-emerald-400/30 bg-emerald-400/10 text-emerald-200",
  danger: "border-rose-400/30 bg-rose-400/10 text-rose-200",
};

const LINE_LOOKS: Record<LaunchLine["kind"], string> = { system: "text-ember-300", stderr: "text-red-400", stdout: "text-ink-100" };

/** One line of `text-xs` text: the height a row is taken to have until it has been measured. */
const ROW_PX = 16;
/** Rows drawn beyond each edge of the view, so a scroll shows drawn rows before the next frame. */
const OVERSCAN_PX = 320;
/** The output's top padding (`py-3`). */
const OUTPUT_PADDING_PX = 12;

const ConsoleRow = memo(function ConsoleRow({ entry, number }: { entry: LaunchLine; number: number }) {
  return (
    <div data-kind={entry.kind} data-line={number} className="flex gap-2">
      <span className="text-ink-300 select-none">{LINE_MARKERS[entry.kind]}</span>
      <span className={joinClassNames("break-words whitespace-pre-wrap", LINE_LOOKS[entry.kind])}>{entry.line}</span>
    </div>
  );
});

/** The rows that cover the view (from the end while following), and the height above and below them. */
export function visibleRows(
  heights: readonly number[],
  view: { top: number; height: number; follow: boolean },
): { start: number; end: number; before: number; after: number } {
  let total = 0;
  for (const height of heights) total += height;
  let start = 0;
  let end = heights.length;
  let before = 0;
  if (view.follow) {
    let covered = 0;
    start = heights.length;
    while (start > 0 && covered < view.height + OVERSCAN_PX) covered += heights[--start];
    before = total - covered;
  } else {
    const from = view.top - OVERSCAN_PX;
    const to = view.top + view.height + OVERSCAN_PX;
    while (start < heights.length && before + heights[start] <= from) before += heights[start++];
    let bottom = before;
    end = start;
    while (end < heights.length && bottom < to) bottom += heights[end++];
  }
  let drawn = 0;
  for (let index = start; index < end; index++) drawn += heights[index];
  return { start, end, before, after: total - before - drawn };
}

/**
 * The console's output: only the rows near the view are in the document, the rest is held by two
 * spacers sized from the rows' measured heights (one line each until measured).
 */
function ConsoleOutput({ lines, firstLineNumber, follow, onFollowChange }: { lines: LaunchLine[]; firstLineNumber: number; follow: boolean; onFollowChange(follow: boolean): void }) {
  const output = useRef<HTMLDivElement>(null);
  const measured = useRef(new Map<number, number>());
  const [view, setView] = useState({ top: 0, height: 0, width: 0 });
  const [measures, setMeasures] = useState(0);
  // What the end was last kept in view for: the player's own scroll draws the rows again too, and
  // keeping the end in view then would pull a scroll that has just begun (a key's smooth scroll, a
  // trackpad's small steps within the follow distance) back to the end, under the player's hand.
  const pinned = useRef<{ lines: LaunchLine[]; measures: number; height: number; width: number } | null>(null);

  useLayoutEffect(() => {
    const element = output.current;
    if (!element) return;
    const read = () =>
      setView((current) => {
        const width = element.clientWidth;
        // Rows wrap by width: a new width makes every measured height stale.
        if (width !== current.width) measured.current.clear();
        return { top: current.top, height: element.clientHeight, width };
      });
    read();
    const observer = new ResizeObserver(read);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  // After each draw: measure the drawn rows (drawing again if one differs from what was assumed),
  // then, while following, keep the end in view when the rows or the view changed. It has no
  // dependency list on purpose, and draws again only when a height changed, so the second pass
  // finds nothing new and stops.
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useLayoutEffect(() => {
    const element = output.current;
    if (!element) return;
    let changed = false;
    for (const row of element.querySelectorAll<HTMLElement>("[data-line]")) {
      const number = Number(row.dataset.line);
      const height = row.offsetHeight;
      if ((measured.current.get(number) ?? ROW_PX) !== height) changed = true;
      measured.current.set(number, height);
    }
    for (const number of measured.current.keys()) if (number < firstLineNumber) measured.current.delete(number);
    if (changed) setMeasures((count) => count + 1);
    const shown = { lines, measures, height: element.clientHeight, width: element.clientWidth };
    const last = pinned.current;
    const moved = !last || last.lines !== shown.lines || last.measures !== shown.measures || last.height !== shown.height || last.width !== shown.width;
    if (follow && moved) element.scrollTop = element.scrollHeight;
    pinned.current = follow ? shown : null;
  });

  const onScroll = () => {
    const element = output.current;
    if (!element) return;
    setView((current) => ({ ...current, top: Math.max(0, element.scrollTop - OUTPUT_PADDING_PX) }));
    onFollowChange(element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE_PX);
  };

  const heights = lines.map((_, index) => measured.current.get(firstLineNumber + index) ?? ROW_PX);
  const { start, end, before, after } = visibleRows(heights, { top: view.top, height: view.height, follow });
  return (
    <div
      ref={output}
      data-testid="console-output"
      data-line-count={lines.length}
      // A stop of the keyboard's own, so that the arrows and page keys scroll it; not read out line
      // by line as the game writes, which would drown everything else.
      role="log"
      aria-label="Console output"
      aria-live="off"
      tabIndex={0}
      onScroll={onScroll}
      // Contained: a new batch of rows lays out and repaints the output alone, not the page. Its
      // ring lies inside it: the log reaches the window's edges, past which a ring is not seen.
      className="scrollbar-thin flex-1 overflow-y-auto bg-[#06070a] px-5 py-3 font-mono text-xs [contain:strict] focus-visible:-outline-offset-2"
    >
      {lines.length === 0 ? (
        <p className="text-ink-300">Console is empty. Output appears here once the launch starts…</p>
      ) : (
        <>
          <div style={{ height: before }} />
          {lines.slice(start, end).map((entry, offset) => (
            <ConsoleRow key={firstLineNumber + start + offset} entry={entry} number={firstLineNumber + start + offset} />
          ))}
          <div style={{ height: after }} />
        </>
      )}
    </div>
  );
}

function HeaderButton(props: { label: string; onClick(): void; active?: boolean; danger?: boolean; ref?: Ref<HTMLButtonElement>; children: ReactNode }) {
  return (
    <button
      ref={props.ref}
      type="button"
      aria-label={props.label}
      title={props.label}
      aria-pressed={props.active}
      onClick={props.onClick}
      className={joinClassNames(
        "flex items-center gap-1.5 rounded-lg border px-2.5 py-1.5 text-xs font-medium whitespace-nowrap transition-colors",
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

/** Stop goes once the game has ended: the keyboard that pressed it stays in the console, on `heir`. */
function StopButton({ onKill, heir }: { onKill(): void; heir: RefObject<HTMLElement | null> }) {
  const button = useRef<HTMLButtonElement>(null);
  useFocusHeir(button, heir);
  return (
    <HeaderButton ref={button} label="Stop" danger onClick={onKill}>
      <Square size={14} />
    </HeaderButton>
  );
}

function InstallStrip({ install }: { install: LaunchInstallProgress }) {
  return (
    <div data-testid="install-strip" className="border-b border-white/5 px-5 py-2">
      <div className="flex items-center justify-between gap-4 text-xs">
        <span className="text-ink-100">{installStepLabel(install)}</span>
        <CutText text={install.detail} className="max-w-[50%] font-mono text-ink-300" />
      </div>
      <div className="mt-1.5 h-1 overflow-hidden rounded-full bg-white/5">
        <div data-testid="install-bar" className="h-full rounded-full bg-ember-500 transition-[width] duration-200" style={{ width: `${installBarPercent(install)}%` }} />
      </div>
    </div>
  );
}

export function GameConsolePanel({ open, session, lines, firstLineNumber, install, onClose, onKill, onClear, returnFocus }: GameConsolePanelProps) {
  const [follow, setFollow] = useState(true);
  const panel = useRef<HTMLElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  // A launch brings the keyboard into the console, which lies after every card of the page, and
  // Close takes it back to where it was: the pack's Play. It keeps no hold on the keyboard: the
  // page stays reachable around it, and Escape leaves it alone.
  useModal(panel, { open, holdsFocus: false, returnFocus, openedFor: session?.sessionId });

  // Each opening starts by following the output again.
  useEffect(() => {
    if (open) setFollow(true);
  }, [open]);

  const copy = () => {
    navigator.clipboard?.writeText(consoleCopyText(lines)).catch(() => undefined);
  };

  const pill = sessionPill(session);
  const stoppable = session?.kind === "starting" || session?.kind === "running";
  return (
    <AnimatePresence>
      {open && (
        <motion.section
          ref={panel}
          key="game-console"
          data-testid="game-console"
          aria-label="Game console"
          initial={{ y: "100%" }}
          animate={{ y: 0 }}
          exit={{ y: "100%" }}
          transition={{ type: "spring", stiffness: 260, damping: 30 }}
          // Starts where the sidebar (w-60) ends, so the console never covers the navigation; opaque,
          // where a live blur used to hide the page behind the panel's 5% of see-through.
          className={joinClassNames("fixed right-0 bottom-0 left-60 flex flex-col border-t border-white/10 bg-ink-900 shadow-2xl", CONSOLE_SHEET_HEIGHT)}
        >
          <header className="flex items-center gap-3 border-b border-white/5 px-5 py-3">
            <Terminal size={18} className="text-ember-400" />
            {/* At the smallest window a long refusal in the pill takes the room: the title and the
                buttons keep their one line. */}
            <div className="max-w-56 min-w-0 shrink-0">
              <p className="text-[10px] font-semibold tracking-[0.2em] whitespace-nowrap text-ember-400 uppercase">Game console</p>
              <CutText as="p" data-testid="console-session" text={session?.sessionId ?? "—"} className="font-mono text-xs text-ink-200" />
            </div>
            <span data-testid="console-pill" data-tone={pill.tone} className={joinClassNames("min-w-0 rounded-full border px-2.5 py-0.5 text-[11px] font-semibold uppercase", PILL_LOOKS[pill.tone])}>
              {pill.label}
            </span>
            <div className="ml-auto flex shrink-0 items-center gap-2">
              <HeaderButton label="Auto-scroll" active={follow} onClick={() => setFollow((on) => !on)}>
                <ArrowDownToLine size={14} />
              </HeaderButton>
              <HeaderButton label="Copy" onClick={copy}>
                <Copy size={14} />
              </HeaderButton>
              <HeaderButton label="Clear" onClick={onClear}>
                <Eraser size={14} />
              </HeaderButton>
              {stoppable && <StopButton onKill={onKill} heir={closeButton} />}
              <HeaderButton ref={closeButton} label="Close" onClick={onClose}>
                <X size={14} />
              </HeaderButton>
            </div>
          </header>
          {session?.kind === "starting" && install && <InstallStrip install={install} />}
          <ConsoleOutput lines={lines} firstLineNumber={firstLineNumber} follow={follow} onFollowChange={setFollow} />
        </motion.section>
      )}
    </AnimatePresence>
  );
}
