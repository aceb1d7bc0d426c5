// Stored libraries and launch answers shared by the library, console and account browser tests.

export const LIBRARY_KEY = "modpack.launcher.library";

const HOUR = 3_600_000;

export function storedPack(id: string, extra: Record<string, unknown> = {}) {
  return {
    id,
    slug: `${id}-slug`,
    name: `Pack ${id}`,
    author: "Ann",
    description: `About ${id}`,
    version: "1.0.0",
    iconUrl: null,
    installedAt: new Date(Date.now() - 2 * HOUR).toISOString(),
    lastPlayedAt: null,
    sizeBytes: 0,
    ...extra,
  };
}

export function storedJob(packId: string, extra: Record<string, unknown> = {}) {
  return {
    id: `${packId}.1765880000000`,
    packId,
    slug: `${packId}-slug`,
    name: `Pack ${packId}`,
    author: "Ann",
    description: "",
    version: "1.0.0",
    iconUrl: null,
    progress: 0.5,
    state: "downloading",
    startedAt: new Date(Date.now() - 3 * HOUR).toISOString(),
    finishedAt: null,
    totalBytes: 2 * 1024 * 1024 * 1024,
    ...extra,
  };
}

export function libraryStorage(installed: unknown[], downloads: unknown[] = []): Record<string, string> {
  return { [LIBRARY_KEY]: JSON.stringify({ installed, downloads }) };
}
