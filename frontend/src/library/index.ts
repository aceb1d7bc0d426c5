// The pack library as the rest of the page uses it.
export type { DownloadJob, InstalledPack, LibraryState, PackDescriptor, PackInstallStatus } from "./records";
export type { LibraryConfirm, LibraryRequests, LibraryToasts } from "./requests";
export { libraryRequests } from "./requests";
export { LibraryStore, activeJobCount, statusById } from "./store";
