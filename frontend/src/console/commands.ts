import { invokeNative, isDesktopShell, listenNative, type Unlisten } from "../bridge";

/**
 * What the page sends as a launch's `options`. It never sends a uuid or an access token: with
 * `useLinkedAccount` the backend reads the linked account itself, and `username` is the name an
 * offline start falls back to.
 */
export type LaunchOptions = {
  sessionId: string;
  instancePath: string;
  ramMb: number;
  javaPath?: string;
  username?: string;
  useLinkedAccount?: boolean;
};

/**
 * `offlineReason`: only for a launch that asked for the linked account and started offline;
 * `relinkRequired` beside it when Microsoft refused the saved sign-in itself, so the account has to
 * be linked again.
 */
export type LaunchResult = { sessionId: string; instancePath: string; pid: number; command: string; offlineReason?: string; relinkRequired?: boolean };

/** The launch's answer when a Stop reached it while it was still preparing: no game ran. */
export const LAUNCH_STOPPED_BEFORE_START = "launch stopped before the game started";

export type LaunchLine = { sessionId: string; kind: "stdout" | "stderr" | "system"; line: string };

export type LaunchLifecycle =
  | { sessionId: string; status: "started"; pid: number }
  | { sessionId: string; status: "exited"; code: number }
  | { sessionId: string; status: "killed" }
  | { sessionId: string; status: "error"; message: string };

export type LaunchInstallProgress = { sessionId: string; phase: string; current: number; total: number; detail: string };

/** The backend side of a game session, as the controller uses it (tests hand in a fake). */
export type LaunchBackend = {
  launchInstance(options: LaunchOptions): Promise<LaunchResult>;
  killInstance(sessionId: string): Promise<void>;
  listenLaunchLines(handler: (line: LaunchLine) => void): Promise<Unlisten | undefined>;
  listenLaunchLifecycle(handler: (event: LaunchLifecycle) => void): Promise<Unlisten | undefined>;
  listenLaunchInstall(handler: (progress: LaunchInstallProgress) => void): Promise<Unlisten | undefined>;
};

export function launchInstance(options: LaunchOptions): Promise<LaunchResult> {
  if (!isDesktopShell()) return Promise.reject(new Error("Launching only works in the desktop app."));
  return invokeNative<LaunchResult>("launch_instance", { options });
}

export async function killInstance(sessionId: string): Promise<void> {
  if (!isDesktopShell()) return;
  await invokeNative<void>("kill_instance", { sessionId });
}

export const listenLaunchLines = (handler: (line: LaunchLine) => void) => listenNative<LaunchLine>("launch:line", handler);

export const listenLaunchLifecycle = (handler: (event: LaunchLifecycle) => void) => listenNative<LaunchLifecycle>("launch:lifecycle", handler);

export const listenLaunchInstall = (handler: (progress: LaunchInstallProgress) => void) =>
  listenNative<LaunchInstallProgress>("launch:install", handler);

export const shellLaunchBackend: LaunchBackend = { launchInstance, killInstance, listenLaunchLines, listenLaunchLifecycle, listenLaunchInstall };
