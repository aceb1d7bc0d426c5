import { formatBytes, formatRelativeTime } from "../shared/format";
import { isActiveJob, type DownloadJob, type DownloadState, type InstalledPack } from "./records";

/** The letters shown where a pack or a job has no icon: "[Create] Above and Beyond" gives "CA". */
export function packInitials(name: string): string {
  const words = name.replace(/[[\]]/g, "").split(/\s+/).filter((word) => word !== "");
  return words
    .slice(0, 2)
    .map((word) => Array.from(word)[0])
    .join("")
    .toUpperCase();
}

/** The packs the search text finds in their name, author, description and version. */
export function packsMatching(packs: InstalledPack[], query: string): InstalledPack[] {
  const needle = query.trim().toLowerCase();
  if (!needle) return packs;
  return packs.filter((pack) => [pack.name, pack.author, pack.description, pack.version].join(" ").toLowerCase().includes(needle));
}

/**
 * A pack's size when the library knows it, else null: the library records 0 for every pack whose
 * folder it never measured (installs and created instances alike), which is no size at all.
 */
export function knownSize(pack: InstalledPack): number | null {
  return Number.isFinite(pack.sizeBytes) && pack.sizeBytes > 0 ? pack.sizeBytes : null;
}

/** The count, the total of the sizes known (left out when none is), and the jobs running. */
export function libraryHeaderLine(packs: InstalledPack[], activeJobs: number): string {
  const sizes = packs.map(knownSize).filter((size) => size !== null);
  const parts = [`${packs.length} installed`];
  if (sizes.length > 0) parts.push(`${formatBytes(sizes.reduce((sum, size) => sum + size, 0))} total`);
  if (activeJobs > 0) parts.push(`${activeJobs} downloading`);
  return parts.join(" · ");
}

/** The empty library's note on jobs still running ("" when none). */
export function downloadsInProgressNote(activeJobs: number): string {
  if (activeJobs <= 0) return "";
  return activeJobs === 1 ? " 1 download already in progress." : ` ${activeJobs} downloads already in progress.`;
}

export function packFacts(pack: InstalledPack, now?: number): string[] {
  const size = knownSize(pack);
  const facts = [pack.version || "—", ...(size === null ? [] : [formatBytes(size)]), `Installed ${formatRelativeTime(pack.installedAt, now)}`];
  if (pack.lastPlayedAt) facts.push(`Played ${formatRelativeTime(pack.lastPlayedAt, now)}`);
  return facts;
}

export const JOB_STATE_LABELS: Record<DownloadState, string> = {
  queued: "Queued",
  downloading: "Downloading",
  done: "Installed",
  error: "Failed",
};

export function splitJobs(jobs: DownloadJob[]): { active: DownloadJob[]; finished: DownloadJob[] } {
  return { active: jobs.filter(isActiveJob), finished: jobs.filter((job) => !isActiveJob(job)) };
}

/**
 * A row's line: its phase (with its files done of the total), else how far a running job's bar
 * is, then how it ended or when it began. No byte figure: the page measures none.
 */
export function downloadRowLine(job: DownloadJob, now?: number): string {
  const where = job.phaseLabel ?? (job.state === "downloading" ? `${progressPercent(job.progress)}%` : null);
  let when: string;
  if (job.state === "done" && job.finishedAt) when = `done ${formatRelativeTime(job.finishedAt, now)}`;
  else if (job.state === "error") when = job.error || "failed";
  else when = `started ${formatRelativeTime(job.startedAt, now)}`;
  return where ? `${where} · ${when}` : when;
}

export function progressPercent(progress: number): number {
  return Math.round(progress * 100);
}
