import { invokeNative, listenNative, type Unlisten } from "../bridge";

/** The backend's answer to a finished install (the fields the page reads). */
export type ModpackInstallResult = {
  jobId: string;
  instancePath: string;
  packName: string;
  loader: string | null;
  minecraftVersion: string | null;
};

/** The payload of "install:progress": the job id, the phase and that phase's own fields. */
export type InstallProgress =
  | { jobId: string; phase: "resolving" }
  | { jobId: string; phase: "downloadingMrpack"; progress: number }
  | { jobId: string; phase: "downloadingFiles"; current: number; total: number; file_name: string; progress: number }
  | { jobId: string; phase: "extractingOverrides"; current: number; total: number }
  | { jobId: string; phase: "done" }
  | { jobId: string; phase: "cancelled" };

/** The backend side of an install, as the library store uses it (tests hand in a fake). */
export type InstallBackend = {
  installModpack(slug: string, jobId: string): Promise<ModpackInstallResult>;
  cancelInstall(jobId: string): Promise<void>;
  listenInstallProgress(handler: (progress: InstallProgress) => void): Promise<Unlisten | undefined>;
};

/** Rejects with the backend's error text, exactly "cancelled" when the job was cancelled. */
export function installModpack(slug: string, jobId: string): Promise<ModpackInstallResult> {
  return invokeNative<ModpackInstallResult>("install_modpack", { slug, jobId });
}

export function cancelInstall(jobId: string): Promise<void> {
  return invokeNative<void>("cancel_install", { jobId });
}

/** Outside the desktop shell nothing is subscribed and the result is undefined. */
export function listenInstallProgress(handler: (progress: InstallProgress) => void): Promise<Unlisten | undefined> {
  return listenNative<InstallProgress>("install:progress", handler);
}

export const shellInstallBackend: InstallBackend = { installModpack, cancelInstall, listenInstallProgress };
