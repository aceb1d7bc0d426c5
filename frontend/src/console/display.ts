import type { LaunchInstallProgress, LaunchLine } from "./commands";
import type { GameSessionState } from "./session";

export type PillTone = "neutral" | "warn" | "ok" | "danger";

/** The console header's status pill. */
export function sessionPill(session: GameSessionState | null): { label: string; tone: PillTone } {
  if (!session) return { label: "Idle", tone: "neutral" };
  switch (session.kind) {
    case "starting":
      return { label: "Starting…", tone: "warn" };
    case "running":
      return { label: `Running · PID ${session.pid}`, tone: "ok" };
    case "exited": {
      const known = typeof session.code === "number";
      return { label: `Exited (code ${known ? session.code : "?"})`, tone: known && session.code === 0 ? "ok" : "warn" };
    }
    case "killed":
      return { label: "Killed", tone: "warn" };
    case "stopped":
      return { label: "Stopped", tone: "neutral" };
    case "error":
      return { label: session.message, tone: "danger" };
  }
}

export function installStepLabel(progress: LaunchInstallProgress): string {
  switch (progress.phase) {
    case "manifest":
      return "Resolving Minecraft version";
    case "client":
      return "Downloading Minecraft client";
    case "libraries":
      return `Downloading libraries (${progress.current}/${progress.total})`;
    case "assets":
      return `Downloading assets (${progress.current}/${progress.total})`;
    default:
      return progress.phase;
  }
}

/** The install strip's bar width in whole per cent; a step without a total shows a sliver. */
export function installBarPercent(progress: LaunchInstallProgress): number {
  if (!(progress.total > 0)) return 10;
  return Math.min(100, Math.round((progress.current / progress.total) * 100));
}

export const LINE_MARKERS: Record<LaunchLine["kind"], string> = { system: "•", stderr: "!", stdout: "›" };

const COPY_MARKERS: Record<LaunchLine["kind"], string> = { system: "[•]", stderr: "[!]", stdout: "  " };

/** The console as text for the clipboard, one row per entry. */
export function consoleCopyText(lines: LaunchLine[]): string {
  return lines.map((entry) => `${COPY_MARKERS[entry.kind] ?? "  "} ${entry.line}`).join("\n");
}
