import { pageStorage, readStored, writeStored, type KeyValueStorage } from "../shared/storage";
import { EMPTY_LIBRARY, type DownloadJob, type DownloadState, type InstalledPack, type PackDisplay, type LibraryState } from "./records";

export const LIBRARY_STORAGE_KEY = "modpack.launcher.library";

type Stored = Record<string, unknown>;

function isObject(value: unknown): value is Stored {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function textOrNull(value: unknown): string | null {
  return typeof value === "string" ? value : null;
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : 0;
}

function share(value: unknown): number {
  return typeof value === "number" && value >= 0 && value <= 1 ? value : 0;
}

const JOB_STATES: readonly DownloadState[] = ["queued", "downloading", "done", "error"];

// Stored elements come from an earlier page load (or from anyone who can write web storage):
// one without a text id cannot be addressed and is dropped; any other damaged field is
// replaced by a harmless value, so a view never meets a missing text.
function readDisplay(value: Stored): PackDisplay {
  return {
    slug: text(value.slug),
    name: text(value.name),
    author: text(value.author),
    description: text(value.description),
    version: text(value.version),
    iconUrl: textOrNull(value.iconUrl),
  };
}

function readPack(value: unknown): InstalledPack | null {
  if (!isObject(value) || typeof value.id !== "string") return null;
  const pack: InstalledPack = {
    id: value.id,
    ...readDisplay(value),
    installedAt: text(value.installedAt),
    lastPlayedAt: textOrNull(value.lastPlayedAt),
    sizeBytes: count(value.sizeBytes),
  };
  if (typeof value.instancePath === "string") pack.instancePath = value.instancePath;
  if ("loader" in value) pack.loader = textOrNull(value.loader);
  if ("minecraftVersion" in value) pack.minecraftVersion = textOrNull(value.minecraftVersion);
  if (value.origin === "created") pack.origin = "created";
  return pack;
}

function readJob(value: unknown): DownloadJob | null {
  if (!isObject(value) || typeof value.id !== "string") return null;
  const state = JOB_STATES.find((known) => known === value.state) ?? "error";
  const job: DownloadJob = {
    id: value.id,
    packId: text(value.packId),
    ...readDisplay(value),
    progress: share(value.progress),
    state,
    startedAt: text(value.startedAt),
    finishedAt: textOrNull(value.finishedAt),
    totalBytes: count(value.totalBytes),
  };
  if (typeof value.phaseLabel === "string") job.phaseLabel = value.phaseLabel;
  if (typeof value.error === "string") job.error = value.error;
  return job;
}

/**
 * The library saved by an earlier page load. Anything unreadable gives the empty library, which
 * the next save writes over. A job that was still running when the page went away can never
 * finish in this page (its answer went with the old page), so it loads as failed, "Interrupted".
 */
export function loadLibraryState(storage: KeyValueStorage | undefined = pageStorage()): LibraryState {
  if (!storage) return EMPTY_LIBRARY;
  const raw = readStored(storage, LIBRARY_STORAGE_KEY);
  if (!raw) return EMPTY_LIBRARY;
  let parsed: unknown;
  try {
    parsed = JSON.parse(raw);
  } catch {
    return EMPTY_LIBRARY;
  }
  if (!isObject(parsed) || !Array.isArray(parsed.installed) || !Array.isArray(parsed.downloads)) return EMPTY_LIBRARY;
  const installed = parsed.installed.map(readPack).filter((pack) => pack !== null);
  const downloads = parsed.downloads
    .map(readJob)
    .filter((job) => job !== null)
    .map((job): DownloadJob => (job.state === "queued" || job.state === "downloading" ? { ...job, state: "error", error: "Interrupted" } : job));
  return { installed, downloads };
}

/** Writes the whole library; a full or refused storage is ignored and the state lives on in memory. */
export function saveLibraryState(state: LibraryState, storage: KeyValueStorage | undefined = pageStorage()): void {
  writeStored(storage, LIBRARY_STORAGE_KEY, JSON.stringify(state));
}
