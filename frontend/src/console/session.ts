import { failureText } from "../shared/rejection";
import { createStore, type Readable } from "../shared/store";
import { Subscriptions } from "../shared/subscriptions";
import {
  shellLaunchBackend,
  type LaunchBackend,
  type LaunchInstallProgress,
  type LaunchLifecycle,
  type LaunchLine,
  type LaunchOptions,
  type LaunchResult,
  LAUNCH_STOPPED_BEFORE_START,
} from "./commands";

export type GameSessionState =
  | { kind: "starting"; sessionId: string }
  | { kind: "running"; sessionId: string; pid: number }
  | { kind: "exited"; sessionId: string; code: number }
  | { kind: "killed"; sessionId: string }
  /** The player's Stop ended the launch before a game ran: no failure. */
  | { kind: "stopped"; sessionId: string }
  | { kind: "error"; sessionId: string; message: string };

export type GameSessionSnapshot = {
  /** Null while nothing was launched in this page load. */
  session: GameSessionState | null;
  /** The current session's lines, oldest first. */
  lines: LaunchLine[];
  /**
   * The running number of `lines[0]` among every line this page load took in: a row's number
   * stays with it while older lines drop off the front, so views can key rows by it.
   */
  firstLineNumber: number;
  /** The latest install step of the current launch. */
  install: LaunchInstallProgress | null;
  consoleOpen: boolean;
};

export const MAX_CONSOLE_LINES = 500;

/** Runs a task before a coming frame is drawn; the returned function cancels it. */
export type FrameScheduler = (task: () => void) => () => void;

// A hidden window draws no frames, so a timer stands in for the frame there; lines then still
// arrive, a few times a second.
const HIDDEN_FALLBACK_MS = 250;
// While a game floods the console, its rows are drawn at most this often: drawing them is the
// dear part of taking lines in, and a flood read at ten frames a second reads no worse. A line
// after a pause is drawn in the next frame.
export const FLOOD_FRAME_MS = 100;

/**
 * The frame scheduler the page uses: the next frame, but no sooner than FLOOD_FRAME_MS after the
 * frame of the task before.
 */
export function throttledFrames(now: () => number = () => performance.now()): FrameScheduler {
  let lastRun = -Infinity;
  return (task) => {
    let done = false;
    let frame: number | undefined;
    const run = () => {
      if (done) return;
      done = true;
      stop();
      lastRun = now();
      task();
    };
    const wait = Math.max(0, lastRun + FLOOD_FRAME_MS - now());
    const framesDrawn = typeof requestAnimationFrame === "function";
    const askForFrame = () => {
      if (!done && framesDrawn) frame = requestAnimationFrame(run);
    };
    const delay = wait > 0 ? setTimeout(askForFrame, wait) : (askForFrame(), undefined);
    // Never called back before this function returns, so the caller holds the canceller first.
    const fallback = setTimeout(run, framesDrawn ? wait + HIDDEN_FALLBACK_MS : wait);
    function stop() {
      if (frame !== undefined && typeof cancelAnimationFrame === "function") cancelAnimationFrame(frame);
      clearTimeout(delay);
      clearTimeout(fallback);
    }
    return () => {
      done = true;
      stop();
    };
  };
}

/** The newest `MAX_CONSOLE_LINES` of `kept` followed by `added`, and how many fell off the front. */
export function appendBounded(kept: LaunchLine[], added: LaunchLine[]): { lines: LaunchLine[]; dropped: number } {
  const total = kept.length + added.length;
  const dropped = Math.max(0, total - MAX_CONSOLE_LINES);
  if (dropped >= kept.length) return { lines: added.slice(dropped - kept.length), dropped };
  return { lines: kept.slice(dropped).concat(added), dropped };
}

function lifecycleState(event: LaunchLifecycle): GameSessionState | null {
  switch (event.status) {
    case "started":
      return { kind: "running", sessionId: event.sessionId, pid: event.pid };
    case "exited":
      return { kind: "exited", sessionId: event.sessionId, code: event.code };
    case "killed":
      return { kind: "killed", sessionId: event.sessionId };
    case "error":
      return { kind: "error", sessionId: event.sessionId, message: event.message };
    default:
      return null;
  }
}

/** The game of the current session while it may still be running: from its launch to its end. */
export type LiveGame = { sessionId: string; instancePath: string };

/** The lifecycle statuses after which the backend has no game for the session any more. */
const FINAL_STATUSES: ReadonlySet<string> = new Set(["exited", "killed", "error"]);

/**
 * The page's one game session: it launches, stops, and follows the launch events of the session
 * it started last. It does not refuse a second launch itself; the Play request asks `liveGame`
 * first, since a second launch would leave the first game running, untracked.
 */
export class GameSessionController implements Readable<GameSessionSnapshot> {
  private readonly store = createStore<GameSessionSnapshot>({ session: null, lines: [], firstLineNumber: 0, install: null, consoleOpen: false });
  private readonly backend: LaunchBackend;
  private readonly scheduleFrame: FrameScheduler;
  // A game prints thousands of lines while it starts: they gather here and reach the store once
  // per frame, so the page draws once per frame rather than once per line.
  private pendingLines: LaunchLine[] = [];
  private pendingDropped = 0;
  private cancelFlush: (() => void) | undefined;
  // Set before anything else in a launch: events of the new session can arrive before the
  // launch call answers, and every handler compares against the newest id.
  private currentSessionId: string | null = null;
  // Kept apart from the shown state: a refused Stop shows as an error while the game still runs.
  private live: LiveGame | null = null;
  // The session a Stop was sent for; a second Stop before the game ends sends nothing.
  private stopSentFor: string | null = null;
  private subscriptions: Subscriptions | undefined;

  constructor(backend: LaunchBackend = shellLaunchBackend, scheduleFrame: FrameScheduler = throttledFrames()) {
    this.backend = backend;
    this.scheduleFrame = scheduleFrame;
  }

  get = (): GameSessionSnapshot => this.store.get();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private set(change: Partial<GameSessionSnapshot>): void {
    this.store.set((current) => ({ ...current, ...change }));
  }

  private takeLine(line: LaunchLine): void {
    this.pendingLines.push(line);
    // Lines the store would drop at once are dropped here, so a window that draws no frames
    // holds no more than the store does.
    if (this.pendingLines.length > 2 * MAX_CONSOLE_LINES) {
      const { lines, dropped } = appendBounded([], this.pendingLines);
      this.pendingDropped += dropped;
      this.pendingLines = lines;
    }
    this.cancelFlush ??= this.scheduleFrame(() => {
      this.cancelFlush = undefined;
      this.flushLines();
    });
  }

  /** Moves the gathered lines into the store; the other events call it first, so the store sees the events in their order. */
  flushLines(): void {
    this.cancelFlush?.();
    this.cancelFlush = undefined;
    if (this.pendingLines.length === 0) return;
    const added = this.pendingLines;
    const droppedBefore = this.pendingDropped;
    this.pendingLines = [];
    this.pendingDropped = 0;
    this.store.set((current) => {
      const { lines, dropped } = appendBounded(current.lines, added);
      return { ...current, lines, firstLineNumber: current.firstLineNumber + droppedBefore + dropped };
    });
  }

  private dropPendingLines(): number {
    this.cancelFlush?.();
    this.cancelFlush = undefined;
    const count = this.pendingDropped + this.pendingLines.length;
    this.pendingLines = [];
    this.pendingDropped = 0;
    return count;
  }

  /** Subscribes to the three launch events; the returned function ends them. */
  start(): () => void {
    const subscriptions = new Subscriptions();
    this.subscriptions?.end();
    this.subscriptions = subscriptions;
    const current = (sessionId: string) => !subscriptions.isEnded && sessionId === this.currentSessionId;
    subscriptions.add(
      this.backend.listenLaunchLines((line) => {
        if (current(line.sessionId)) this.takeLine(line);
      }),
    );
    subscriptions.add(
      this.backend.listenLaunchLifecycle((event) => {
        if (!current(event.sessionId)) return;
        if (FINAL_STATUSES.has(event.status)) this.live = null;
        const session = lifecycleState(event);
        if (!session) return;
        this.flushLines();
        this.set({ session });
      }),
    );
    subscriptions.add(
      this.backend.listenLaunchInstall((progress) => {
        if (!current(progress.sessionId)) return;
        this.flushLines();
        this.set({ install: progress });
      }),
    );
    return () => {
      if (this.subscriptions !== subscriptions) return;
      subscriptions.end();
      this.subscriptions = undefined;
      this.flushLines();
    };
  }

  /** Resolves with the launch's answer, or null when the launch was refused. */
  async launch(options: LaunchOptions): Promise<LaunchResult | null> {
    const { sessionId } = options;
    this.currentSessionId = sessionId;
    this.live = { sessionId, instancePath: options.instancePath };
    this.clearLines();
    this.set({ install: null, session: { kind: "starting", sessionId }, consoleOpen: true });
    try {
      // The answer moves nothing on: the lifecycle events do.
      return await this.backend.launchInstance(options);
    } catch (reason) {
      // A launch that a newer one replaced must not overwrite the newer session's state.
      if (sessionId !== this.currentSessionId) return null;
      this.live = null;
      this.flushLines();
      const message = failureText(reason, String(reason));
      this.set({ session: message === LAUNCH_STOPPED_BEFORE_START ? { kind: "stopped", sessionId } : { kind: "error", sessionId, message } });
      return null;
    }
  }

  /** The current session's game from its launch until its end event or refused launch; else null. */
  liveGame(): LiveGame | null {
    return this.live;
  }

  async kill(): Promise<void> {
    const sessionId = this.currentSessionId;
    if (sessionId === null) return;
    // The game is already being stopped: a second press changes nothing and is no failure.
    if (this.live?.sessionId === sessionId && this.stopSentFor === sessionId) return;
    this.stopSentFor = sessionId;
    try {
      await this.backend.killInstance(sessionId);
    } catch (reason) {
      if (this.stopSentFor === sessionId) this.stopSentFor = null;
      if (sessionId === this.currentSessionId) this.set({ session: { kind: "error", sessionId, message: failureText(reason, String(reason)) } });
    }
  }

  openConsole(): void {
    this.set({ consoleOpen: true });
  }

  closeConsole(): void {
    this.set({ consoleOpen: false });
  }

  /** Empties the whole list, the lines not yet drawn included. */
  clearLines(): void {
    const unseen = this.dropPendingLines();
    this.store.set((current) =>
      current.lines.length === 0 && unseen === 0 ? current : { ...current, lines: [], firstLineNumber: current.firstLineNumber + current.lines.length + unseen },
    );
  }
}
