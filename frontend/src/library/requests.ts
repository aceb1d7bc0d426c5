import type { LibraryStore } from "./store";
import type { DownloadJob, InstalledPack, PackDescriptor, PackInstallStatus } from "./records";

/** The parts of the page's toasts that the library's requests use. */
export type LibraryToasts = {
  success(title: string, body?: string): unknown;
  info(title: string, body?: string): unknown;
};

export type LibraryConfirm = (options: {
  title: string;
  body?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: "danger" | string;
}) => Promise<boolean>;

/**
 * What the frame hands to the catalogue views and the library's own views: the user's requests
 * joined to the toasts and confirmations, and the install status of any pack.
 */
export type LibraryRequests = {
  /** Starts an install of a pack (a descriptor without a slug is ignored: nothing to install). */
  requestPackInstall(pack: PackDescriptor): void;
  /** Asks, then removes a pack from the library. */
  requestPackRemoval(pack: InstalledPack): Promise<void>;
  /** Forgets a finished job at once; asks before stopping an active one. */
  requestDownloadCancel(job: DownloadJob): Promise<void>;
  resolveStatusById(packId: string): PackInstallStatus;
  /** By the slug, or by the project id where it is known. */
  statusBySlug(slug: string | null | undefined, projectId?: string): PackInstallStatus;
};

export function libraryRequests(store: LibraryStore, toasts: LibraryToasts, confirm: LibraryConfirm): LibraryRequests {
  return {
    requestPackInstall(pack) {
      if (!pack.slug) return;
      const { already } = store.enqueueInstall(pack);
      if (already) toasts.info("Already in library", pack.name);
      else toasts.success("Install started", pack.name);
    },

    async requestPackRemoval(pack) {
      const confirmed = await confirm({
        title: `Remove ${pack.name}?`,
        body: "This removes the pack from your library. You can reinstall it any time from Browse.",
        confirmLabel: "Remove",
        tone: "danger",
      });
      if (!confirmed) return;
      store.removePack(pack.id);
      toasts.success("Removed", pack.name);
    },

    async requestDownloadCancel(job) {
      if (job.state === "done" || job.state === "error") {
        store.cancelDownload(job.id);
        return;
      }
      const confirmed = await confirm({
        title: "Cancel this download?",
        body: `Stop downloading ${job.name}?`,
        confirmLabel: "Stop download",
        tone: "danger",
      });
      if (!confirmed) return;
      // The job may have ended while the question was open: report how it ended, and leave a
      // finished install alone rather than calling it cancelled.
      const now = store.get().downloads.find((candidate) => candidate.id === job.id);
      if (now?.state === "done" || store.get().installed.some((pack) => pack.id === job.packId)) {
        toasts.success("Already installed", job.name);
        return;
      }
      if (now?.state === "error") {
        toasts.info("Download already ended", `${job.name}: ${now.error || "failed"}`);
        return;
      }
      store.cancelDownload(job.id);
      toasts.info("Download cancelled", job.name);
    },

    resolveStatusById: store.resolveStatusById,
    statusBySlug: store.statusBySlug,
  };
}
