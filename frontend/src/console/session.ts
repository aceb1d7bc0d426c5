import { rejectionText } from "../rejection";
import { createStore, type Readable } from "../shared/store";
import { Subscriptions } from "../subscriptions";
import {
  shellLaunchBackend,
  type LaunchBackend,
  type LaunchInstallProgress,
  type LaunchLifecycle,
  type LaunchLine,
  type LaunchOptions,
} from "./commands";

export type GameSessionState =
  | { kind: "starting"; sessionId: string }
  | { kind: "running"; sessionId: string; pid: number }
  | { kind: "exited"; sessionId: string; code: number }
  | { kind: "killed"; sessionId: string }
  | { kind: "error"; sessionId: string; message: string };

export type GameSessionSnapshot = {
  /** Null while nothing was launched in this page load. */
  session: GameSessionState | null;
  /** The current session's lines, oldest first. */
  lines: LaunchLine[];
  /** The latest install step of the current launch. */
  install: LaunchInstallProgress | null;
  consoleOpen: boolean;
};

export const MAX_CONSOLE_LINES = 500;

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
  private readonly store = createStore<GameSessionSnapshot>({ session: null, lines: [], install: null, consoleOpen: false });
  private readonly backend: LaunchBackend;
  // Set before anything else in a launch: events of the new session can arrive before the
  // launch call answers, and every handler compares against the newest id.
  private currentSessionId: string | null = null;
  // Kept apart from the shown state: a refused Stop shows as an error while the game still runs.
  private live: LiveGame | null = null;
  // The session a Stop was sent for; a second Stop before the game ends sends nothing.
  private stopSentFor: string | null = null;
  private subscriptions: Subscriptions | undefined;

  constructor(backend: LaunchBackend = shellLaunchBackend) {
    this.backend = backend;
  }

  get = (): GameSessionSnapshot => this.store.get();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private set(change: Partial<GameSessionSnapshot>): void {
    this.store.set((current) => ({ ...current, ...change }));
  }

  /** Subscribes to the three launch events; the returned function ends them. */
  start(): () => void {
    const subscriptions = new Subscriptions();
    this.subscriptions?.end();
    this.subscriptions = subscriptions;
    const current = (sessionId: string) => !subscriptions.isEnded && sessionId === this.currentSessionId;
    subscriptions.add(
      this.backend.listenLaunchLines((line) => {
        if (!current(line.sessionId)) return;
        const kept = this.get().lines.length >= MAX_CONSOLE_LINES ? this.get().lines.slice(-(MAX_CONSOLE_LINES - 1)) : this.get().lines;
        this.set({ lines: [...kept, line] });
      }),
    );
    subscriptions.add(
      this.backend.listenLaunchLifecycle((event) => {
        if (!current(event.sessionId)) return;
        if (FINAL_STATUSES.has(event.status)) this.live = null;
        const session = lifecycleState(event);
        if (session) this.set({ session });
      }),
    );
    subscriptions.add(
      this.backend.listenLaunchInstall((progress) => {
        if (current(progress.sessionId)) this.set({ install: progress });
      }),
    );
    return () => {
      if (this.subscriptions !== subscriptions) return;
      subscriptions.end();
      this.subscriptions = undefined;
    };
  }

  async launch(options: LaunchOptions): Promise<void> {
    const { sessionId } = options;
    this.currentSessionId = sessionId;
    this.live = { sessionId, instancePath: options.instancePath };
    this.set({ lines: [], install: null, session: { kind: "starting", sessionId }, consoleOpen: true });
    try {
      // The answer moves nothing on: the lifecycle events do.
      await this.backend.launchInstance(options);
    } catch (reason) {
      // A launch that a newer one replaced must not overwrite the newer session's state.
      if (sessionId !== this.currentSessionId) return;
      this.live = null;
      this.set({ session: { kind: "error", sessionId, message: rejectionText(reason) } });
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
      if (sessionId === this.currentSessionId) this.set({ session: { kind: "error", sessionId, message: rejectionText(reason) } });
    }
  }

  openConsole(): void {
    this.set({ consoleOpen: true });
  }

  closeConsole(): void {
    this.set({ consoleOpen: false });
  }

  clearLines(): void {
    this.set({ lines: [] });
  }
}
