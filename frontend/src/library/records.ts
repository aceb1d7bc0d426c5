// The pack library's records as the page keeps them in web storage. The backend keeps no list of
// installed packs: this library is the only one.

/** What an install request carries: the pack as the catalogue or the drawer shows it. */
export type PackDescriptor = {
  /** The Modrinth project id (or, for an instance made by the editor, its own id). */
  id: string;
  slug: string;
  name: string;
  author: string;
  description: string;
  version: string;
  iconUrl: string | null;
};

/** One pack of the library. */
export type InstalledPack = PackDescriptor & {
  /** ISO 8601 (UTC, milliseconds) when the pack entered the library. */
  installedAt: string;
  lastPlayedAt: string | null;
  /** 0 when not measured, as for every pack the page adds today: such a size is never shown. */
  sizeBytes: number;
  /** The instance folder, from the backend's answer; absent for simulated installs. */
  instancePath?: string;
  /** "fabric 0.16.9" and the like; null when the pack has no loader; "vanilla" for a plain instance. */
  loader?: string | null;
  minecraftVersion?: string | null;
  /** "created": an instance the editor made, which has no Modrinth project behind it. */
  origin?: "created";
};

export type DownloadState = "queued" | "downloading" | "done" | "error";

/** How a pack shows on a card or a row, apart from its identity. */
export type PackDisplay = Omit<PackDescriptor, "id">;

/** One install job; its id is also the job id the backend echoes in its events. */
export type DownloadJob = PackDisplay & {
  id: string;
  packId: string;
  /** 0 to 1. */
  progress: number;
  state: DownloadState;
  startedAt: string;
  finishedAt: string | null;
  /** 0: the page measures no sizes (jobs stored by earlier versions may hold a made-up figure, never shown). */
  totalBytes: number;
  phaseLabel?: string;
  /** Why the job failed: "Interrupted", "Cancelled" or the install's failure text. */
  error?: string;
};

export type LibraryState = {
  /** Newest first. */
  installed: InstalledPack[];
  /** Newest first, at most MAX_DOWNLOAD_JOBS. */
  downloads: DownloadJob[];
};

/** What an install button shows for one project. */
export type PackInstallStatus =
  | { kind: "idle" }
  | { kind: "queued" }
  | { kind: "downloading"; progress: number }
  | { kind: "installed" };

export const MAX_DOWNLOAD_JOBS = 24;

export const EMPTY_LIBRARY: LibraryState = { installed: [], downloads: [] };

export function isActiveJob(job: DownloadJob): boolean {
  return job.state === "queued" || job.state === "downloading";
}
