import type { InstalledPack } from "../library/records";
import type { LaunchOptions, LaunchResult } from "./commands";

/** What a Play request needs from the rest of the page. */
export type PlayContext = {
  /** Inside the desktop shell. */
  isNative: boolean;
  /** The latest Java probe, or null while none has finished. */
  java: { found: boolean } | null;
  ramMb: number;
  javaPath: string;
  /** The linked Minecraft player name, if an account is linked. */
  playerName: string | null;
  toasts: { info(title: string, body?: string, detail?: string): unknown; error(title: string, body?: string): unknown };
  openSettings(): void;
  markPlayed(packId: string): void;
  /** Resolves with the launch's answer, or null when it was refused. */
  launch(options: LaunchOptions): Promise<LaunchResult | null>;
  /** Reads the linked account again (a launch may have renewed it). */
  reloadAccount(): unknown;
  /** Tells the player that the account the launch played as must be linked again. */
  relinkAccount(): unknown;
  /** The game the page follows while it may still run (starting, running, being stopped); else null. */
  liveGame: { instancePath: string } | null;
  openConsole(): void;
  now?: () => number;
};

/** The pack a session id was made for (`launchOptionsFor`): the id up to its last full stop. */
export function sessionPackId(sessionId: string): string {
  const stop = sessionId.lastIndexOf(".");
  return stop < 0 ? sessionId : sessionId.slice(0, stop);
}

export function launchOptionsFor(pack: InstalledPack & { instancePath: string }, context: PlayContext): LaunchOptions {
  const options: LaunchOptions = {
    sessionId: `${pack.id}.${(context.now ?? Date.now)()}`,
    instancePath: pack.instancePath,
    ramMb: context.ramMb,
  };
  if (context.javaPath) options.javaPath = context.javaPath;
  // The backend plays as the linked account; the name is what an offline start falls back to.
  if (context.playerName) {
    options.username = context.playerName;
    options.useLinkedAccount = true;
  }
  return options;
}

/** The toast of a launch that started offline because Microsoft refused the saved sign-in. */
export const RELINK_TOAST = { title: "Playing offline: sign-in expired", body: "Link your account again in Profile." } as const;

/**
 * What a launch's answer tells the player: an offline start and why; an account whose saved
 * sign-in was refused; a renewed account's name.
 */
export function afterLaunch(options: LaunchOptions, result: LaunchResult | null, context: Pick<PlayContext, "toasts" | "reloadAccount" | "relinkAccount">): void {
  if (!options.useLinkedAccount || !result) return;
  if (result.relinkRequired === true) {
    // The reason runs past the toast's one line: the toast says it short and where to act, and
    // keeps the whole sentence as its tooltip, as the console's line and the Profile card show it.
    context.toasts.info(RELINK_TOAST.title, RELINK_TOAST.body, result.offlineReason);
    context.relinkAccount();
  } else if (result.offlineReason) context.toasts.info("Playing offline", result.offlineReason);
  context.reloadAccount();
}

/** The Play button of a library pack. */
export function playPack(pack: InstalledPack, context: PlayContext): void {
  if (!context.isNative) {
    context.toasts.info("Web preview", "Launch only works in the desktop app.");
    context.markPlayed(pack.id);
    return;
  }
  // One game at a time: a second game in the same folder can corrupt its world, and a game the
  // page no longer follows could not be stopped from the window.
  if (context.liveGame) {
    if (pack.instancePath && pack.instancePath === context.liveGame.instancePath) context.openConsole();
    else context.toasts.info("A game is already running", "Stop it first to play another pack.");
    return;
  }
  if (context.java && !context.java.found) {
    context.toasts.error("Java not detected", "Open Settings to choose a Java install.");
    context.openSettings();
    return;
  }
  if (!pack.instancePath) {
    context.toasts.error("Instance missing", "Re-install the pack to rebuild its instance folder.");
    return;
  }
  const options = launchOptionsFor({ ...pack, instancePath: pack.instancePath }, context);
  void context.launch(options).then((result) => {
    // Only a game that started counts as played: not a refused or failed launch, nor one the
    // player stopped while it was still preparing.
    if (result) context.markPlayed(pack.id);
    afterLaunch(options, result, context);
  });
}
