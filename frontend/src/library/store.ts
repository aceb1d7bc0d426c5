import { isDesktopShell } from "../bridge";
import { Subscriptions } from "../shared/subscriptions";
import { failureText } from "../shared/rejection";
import { shellInstallBackend, type InstallBackend, type InstallProgress, type ModpackInstallResult } from "./commands";
import {
  MAX_DOWNLOAD_JOBS,
  isActiveJob,
  type DownloadJob,
  type InstalledPack,
  type LibraryState,
  type PackDescriptor,
  type PackDisplay,
  type PackInstallStatus,
} from "./records";
import { pageStorage, type KeyValueStorage } from "../shared/storage";
import { createStore, type Readable } from "../shared/store";
import { loadLibraryState, saveLibraryState } from "./storage";

/** The pause between two steps of a simulated install outside the desktop shell. */
export const SIMULATED_TICK_MS = 220;

export type EnqueueResult = { jobId: string; already: boolean };

export type LibraryStoreOptions = {
  /** Inside the desktop shell installs go to the backend; outside they are simulated. */
  native?: boolean;
  storage?: KeyValueStorage;
  backend?: InstallBackend;
  now?: () => number;
  random?: () => number;
  /** The slug of a Modrinth project, asked by its id (the catalogue's client; none in tests unless given). */
  projectSlug?: (projectId: string) => Promise<string>;
};

function isoTime(ms: number): string {
  return new Date(ms).toISOString();
}

function displayOf(pack: PackDisplay): PackDisplay {
  const { slug, name, author, description, version, iconUrl } = pack;
  return { slug, name, author, description, version, iconUrl };
}

function withoutPhaseLabel(job: DownloadJob): DownloadJob {
  const { phaseLabel: _dropped, ...rest } = job;
  return rest;
}

/** A pack replaces the one with its id in place (keeping when it was last played), else goes first. */
function putPack(installed: InstalledPack[], pack: InstalledPack): InstalledPack[] {
  const index = installed.findIndex((existing) => existing.id === pack.id);
  if (index < 0) return [pack, ...installed];
  const next = installed.slice();
  next[index] = { ...pack, lastPlayedAt: installed[index].lastPlayedAt };
  return next;
}

function statusOf(state: LibraryState, matchesJob: (job: DownloadJob) => boolean, matchesPack: (pack: InstalledPack) => boolean): PackInstallStatus {
  const job = state.downloads.find((candidate) => matchesJob(candidate) && isActiveJob(candidate));
  if (job) return job.state === "queued" ? { kind: "queued" } : { kind: "downloading", progress: job.progress };
  if (state.installed.some(matchesPack)) return { kind: "installed" };
  return { kind: "idle" };
}

/** The install status of a pack by its id, as the catalogue's tiles and rows show it. */
export function statusById(state: LibraryState, packId: string): PackInstallStatus {
  return statusOf(state, (job) => job.packId === packId, (pack) => pack.id === packId);
}

/**
 * The same rule by slug, for the project drawer, or by the project id where it is given: a pack
 * installed from a search hit without its slug went in under the id. No slug is idle.
 */
export function statusForSlug(state: LibraryState, slug: string | null | undefined, projectId?: string): PackInstallStatus {
  if (!slug) return { kind: "idle" };
  const byId = (id: string) => projectId !== undefined && projectId !== "" && id === projectId;
  return statusOf(state, (job) => job.slug === slug || byId(job.packId), (pack) => pack.slug === slug || byId(pack.id));
}

export function activeJobCount(state: LibraryState): number {
  return state.downloads.filter(isActiveJob).length;
}

/** How one progress event moves its job; null for a phase the page does not know. */
function progressedJob(job: DownloadJob, event: InstallProgress, now: string): DownloadJob | null {
  switch (event.phase) {
    case "resolving":
      return { ...job, state: "downloading", progress: Math.max(job.progress, 0.01), phaseLabel: "Resolving" };
    case "downloadingMrpack":
      return { ...job, state: "downloading", progress: 0.02 + event.progress * 0.08, phaseLabel: "Downloading pack manifest" };
    case "downloadingFiles":
      return {
        ...job,
        state: "downloading",
        progress: 0.1 + event.progress * 0.82,
        phaseLabel: `Downloading mods ${event.current}/${event.total}`,
      };
    case "extractingOverrides": {
      const share = event.total === 0 ? 1 : event.current / event.total;
      return {
        ...job,
        state: "downloading",
        progress: 0.92 + share * 0.07,
        phaseLabel: `Extracting overrides ${event.current}/${event.total}`,
      };
    }
    case "done":
      return { ...withoutPhaseLabel(job), state: "done", progress: 1, finishedAt: now };
    case "cancelled":
      return { ...withoutPhaseLabel(job), state: "error", error: "Cancelled" };
    default:
      return null;
  }
}

/**
 * The user's library and install jobs. One store lives per page load; every change is computed
 * from the state current when it is applied and saved whole at once.
 */
export class LibraryStore implements Readable<LibraryState> {
  private readonly store;
  private readonly native: boolean;
  private readonly storage: KeyValueStorage | undefined;
  private readonly backend: InstallBackend;
  private readonly now: () => number;
  private readonly random: () => number;
  private readonly projectSlug: ((projectId: string) => Promise<string>) | undefined;
  private readonly simulationTimers = new Map<string, ReturnType<typeof setInterval>>();
  // Jobs started by this page load: only they can still hear from the backend. A job that a
  // reload left "Interrupted" stays failed even if its old install goes on sending events,
  // since its answer (which would add the pack) went with the old page.
  private readonly liveJobIds = new Set<string>();
  private subscriptions: Subscriptions | undefined;

  constructor(options: LibraryStoreOptions = {}) {
    this.native = options.native ?? isDesktopShell();
    this.storage = "storage" in options ? options.storage : pageStorage();
    this.backend = options.backend ?? shellInstallBackend;
    this.now = options.now ?? Date.now;
    this.random = options.random ?? Math.random;
    this.projectSlug = options.projectSlug;
    this.store = createStore<LibraryState>(loadLibraryState(this.storage));
  }

  private get state(): LibraryState {
    return this.store.get();
  }

  get installed(): InstalledPack[] {
    return this.state.installed;
  }

  get downloads(): DownloadJob[] {
    return this.state.downloads;
  }

  get = (): LibraryState => this.store.get();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** Subscribes to the backend's install progress; the returned function ends it and every timer. */
  start(): () => void {
    const subscriptions = new Subscriptions();
    this.subscriptions?.end();
    this.subscriptions = subscriptions;
    if (this.native) subscriptions.add(this.backend.listenInstallProgress((event) => this.applyInstallProgress(event)));
    return () => {
      if (this.subscriptions === subscriptions) this.stop();
    };
  }

  private stop(): void {
    this.subscriptions?.end();
    this.subscriptions = undefined;
    for (const timer of this.simulationTimers.values()) clearInterval(timer);
    this.simulationTimers.clear();
  }

  private update(change: (state: LibraryState) => LibraryState): void {
    const next = change(this.state);
    if (next === this.state) return;
    this.store.set(next);
    saveLibraryState(next, this.storage);
  }

  private updateJob(jobId: string, change: (job: DownloadJob) => DownloadJob | null): void {
    this.update((state) => {
      const index = state.downloads.findIndex((job) => job.id === jobId);
      if (index < 0) return state;
      const changed = change(state.downloads[index]);
      if (!changed) return state;
      const downloads = state.downloads.slice();
      downloads[index] = changed;
      return { ...state, downloads };
    });
  }

  enqueueInstall(pack: PackDescriptor): EnqueueResult {
    const running = this.state.downloads.find((job) => job.packId === pack.id && isActiveJob(job));
    if (running) return { jobId: running.id, already: true };
    if (this.state.installed.some((existing) => existing.id === pack.id)) return { jobId: "", already: true };

    const startedAt = this.now();
    const job: DownloadJob = {
      ...displayOf(pack),
      id: `${pack.id}.${startedAt}`,
      packId: pack.id,
      progress: 0,
      state: "queued",
      startedAt: isoTime(startedAt),
      finishedAt: null,
      // The page measures no download sizes, so it records none (rows show phases and files).
      totalBytes: 0,
    };
    // The oldest jobs beyond the limit go, whatever their state; an install pushed out this way
    // still adds its pack when it answers.
    this.update((state) => ({ ...state, downloads: [job, ...state.downloads].slice(0, MAX_DOWNLOAD_JOBS) }));

    if (this.native) {
      this.liveJobIds.add(job.id);
      this.backend.installModpack(job.slug, job.id).then(
        (result) => this.installAnswered(pack, result),
        (reason: unknown) => this.installRejected(job.id, reason),
      );
    } else {
      this.simulationTimers.set(job.id, setInterval(() => this.simulateInstallTick(job.id), SIMULATED_TICK_MS));
    }
    return { jobId: job.id, already: false };
  }

  private installAnswered(pack: PackDescriptor, result: ModpackInstallResult): void {
    const installed: InstalledPack = {
      ...displayOf(pack),
      id: pack.id,
      name: result.packName ? result.packName : pack.name,
      installedAt: isoTime(this.now()),
      lastPlayedAt: null,
      sizeBytes: 0,
      instancePath: result.instancePath,
      loader: result.loader,
      minecraftVersion: result.minecraftVersion,
    };
    this.update((state) => ({ ...state, installed: putPack(state.installed, installed) }));
    this.learnSlug(installed);
  }

  /**
   * A pack installed by its project id (a search hit that came without its slug) takes its slug
   * from Modrinth once it is in the library, so that its page and the drawer find it by the slug;
   * it keeps the id when no slug comes.
   */
  private learnSlug({ id, slug }: PackDescriptor): void {
    if (slug !== id || !this.projectSlug) return;
    const stillById = (pack: InstalledPack) => pack.id === id && pack.slug === id;
    this.projectSlug(id).then(
      (learned) => {
        if (!learned || learned === id) return;
        this.update((state) =>
          state.installed.some(stillById) ? { ...state, installed: state.installed.map((pack) => (stillById(pack) ? { ...pack, slug: learned } : pack)) } : state,
        );
      },
      () => undefined,
    );
  }

  private installRejected(jobId: string, reason: unknown): void {
    const text = failureText(reason, String(reason));
    this.updateJob(jobId, (job) => ({ ...withoutPhaseLabel(job), state: "error", error: text === "cancelled" ? "Cancelled" : text }));
  }

  /** One "install:progress" payload; events of jobs this page did not start change nothing. */
  applyInstallProgress(event: InstallProgress): void {
    if (!this.liveJobIds.has(event.jobId)) return;
    const now = isoTime(this.now());
    this.updateJob(event.jobId, (job) => progressedJob(job, event, now));
  }

  /** One step of a simulated install (outside the desktop shell). */
  simulateInstallTick(jobId: string): void {
    const job = this.state.downloads.find((candidate) => candidate.id === jobId);
    if (!job || !isActiveJob(job)) {
      this.stopSimulation(jobId);
      return;
    }
    const progress = Math.min(1, job.progress + 0.06 + this.random() * 0.04);
    if (progress < 1) {
      this.updateJob(jobId, (current) => ({ ...current, progress, state: "downloading" }));
      return;
    }
    this.stopSimulation(jobId);
    const now = isoTime(this.now());
    const pack: InstalledPack = {
      ...displayOf(job),
      id: job.packId,
      installedAt: now,
      lastPlayedAt: null,
      sizeBytes: 0,
    };
    this.update((state) => ({
      installed: putPack(state.installed, pack),
      downloads: state.downloads.map((current) => (current.id === jobId ? { ...current, progress: 1, state: "done", finishedAt: now } : current)),
    }));
    this.learnSlug(pack);
  }

  private stopSimulation(jobId: string): void {
    const timer = this.simulationTimers.get(jobId);
    if (timer === undefined) return;
    clearInterval(timer);
    this.simulationTimers.delete(jobId);
  }

  /** Takes a pack out of the library with its finished jobs; its folder stays on disk. */
  removePack(packId: string): void {
    this.update((state) => ({
      installed: state.installed.filter((pack) => pack.id !== packId),
      downloads: state.downloads.filter((job) => job.packId !== packId || isActiveJob(job)),
    }));
  }

  /** Stops an active job or forgets a finished one; the job leaves the list at once. */
  cancelDownload(jobId: string): void {
    this.stopSimulation(jobId);
    if (this.native) this.backend.cancelInstall(jobId).catch(() => undefined);
    this.update((state) => {
      const downloads = state.downloads.filter((job) => job.id !== jobId);
      return downloads.length === state.downloads.length ? state : { ...state, downloads };
    });
  }

  clearCompletedDownloads(): void {
    this.update((state) => {
      const downloads = state.downloads.filter(isActiveJob);
      return downloads.length === state.downloads.length ? state : { ...state, downloads };
    });
  }

  markPlayed(packId: string): void {
    const now = isoTime(this.now());
    this.update((state) =>
      state.installed.some((pack) => pack.id === packId)
        ? { ...state, installed: state.installed.map((pack) => (pack.id === packId ? { ...pack, lastPlayedAt: now } : pack)) }
        : state,
    );
  }

  /** Puts a complete pack into the library (an instance made by the editor). */
  registerInstalled(pack: InstalledPack): void {
    this.update((state) => ({ ...state, installed: putPack(state.installed, pack) }));
  }

  resolveStatusById = (packId: string): PackInstallStatus => statusById(this.state, packId);

  statusBySlug = (slug: string | null | undefined, projectId?: string): PackInstallStatus => statusForSlug(this.state, slug, projectId);
}

