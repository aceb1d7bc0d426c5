import { afterEach, describe, expect, it, vi } from "vitest";
import type { InstallBackend, InstallProgress, ModpackInstallResult } from "./commands";
import type { DownloadJob, InstalledPack, PackDescriptor } from "./records";
import { LIBRARY_STORAGE_KEY, loadLibraryState } from "./storage";
import { LibraryStore, SIMULATED_TICK_MS, statusById, statusForSlug } from "./store";

class MemoryStorage {
  readonly items = new Map<string, string>();
  failWrites = false;
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    if (this.failWrites) throw new Error("QuotaExceededError");
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

function memory(value?: unknown): Storage {
  const storage = new MemoryStorage();
  if (value !== undefined) storage.items.set(LIBRARY_STORAGE_KEY, typeof value === "string" ? value : JSON.stringify(value));
  return storage as unknown as Storage;
}

function saved(storage: Storage) {
  return JSON.parse(storage.getItem(LIBRARY_STORAGE_KEY)!);
}

const pack = (id: string, extra: Partial<PackDescriptor> = {}): PackDescriptor => ({
  id,
  slug: `${id}-slug`,
  name: `Pack ${id}`,
  author: "someone",
  description: "",
  version: "1.0",
  iconUrl: null,
  ...extra,
});

const installedPack = (id: string, extra: Partial<InstalledPack> = {}): InstalledPack => ({
  ...pack(id),
  installedAt: "2026-01-01T00:00:00.000Z",
  lastPlayedAt: null,
  sizeBytes: 0,
  ...extra,
});

const job = (id: string, extra: Partial<DownloadJob> = {}): DownloadJob => ({
  ...pack(id),
  id: `${id}.1`,
  packId: id,
  progress: 0.5,
  state: "downloading",
  startedAt: "2026-01-01T00:00:00.000Z",
  finishedAt: null,
  totalBytes: 200_000_000,
  ...extra,
});

/** A backend whose installs answer when the test says so, and whose events the test sends. */
function fakeBackend() {
  const installs = new Map<string, { resolve: (result: ModpackInstallResult) => void; reject: (reason: unknown) => void }>();
  const calls: string[] = [];
  let handler: ((event: InstallProgress) => void) | undefined;
  const unlisten = vi.fn(async () => {});
  const backend: InstallBackend = {
    installModpack: (slug, jobId) => {
      calls.push(`install ${slug} ${jobId}`);
      return new Promise((resolve, reject) => installs.set(jobId, { resolve, reject }));
    },
    cancelInstall: async (jobId) => {
      calls.push(`cancel ${jobId}`);
      throw "cancel failed is ignored";
    },
    listenInstallProgress: async (h) => {
      handler = h;
      return unlisten;
    },
  };
  const answer = (jobId: string, result: Partial<ModpackInstallResult> = {}) =>
    installs.get(jobId)!.resolve({ jobId, instancePath: `/data/instances/${jobId}`, packName: "", loader: "fabric 0.16.9", minecraftVersion: "1.21.1", ...result });
  const reject = (jobId: string, reason: unknown) => installs.get(jobId)!.reject(reason);
  const emit = (event: InstallProgress) => handler!(event);
  return { backend, calls, answer, reject, emit, unlisten };
}

async function settle() {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

const T0 = Date.UTC(2026, 11, 16, 12, 0, 0);

function nativeStore(storage = memory(), projectSlug?: (projectId: string) => Promise<string>) {
  const fake = fakeBackend();
  let clock = T0;
  const store = new LibraryStore({ native: true, storage, backend: fake.backend, now: () => clock, random: () => 0.5, projectSlug });
  const stop = store.start();
  const tick = (ms = 1) => (clock += ms);
  return { store, storage, stop, tick, ...fake };
}

afterEach(() => vi.useRealTimers());

describe("loading the stored library", () => {
  it.each([
    ["nothing stored", undefined],
    ["an empty value", ""],
    ["broken JSON", "{not json"],
    ["an empty object", {}],
    ["a list", []],
    ["installed not a list", { installed: {}, downloads: [] }],
    ["downloads not a list", { installed: [], downloads: "x" }],
  ])("%s gives the empty library", (_name, value) => {
    expect(loadLibraryState(memory(value))).toEqual({ installed: [], downloads: [] });
  });

  it("has no library without web storage", () => {
    expect(loadLibraryState(undefined)).toEqual({ installed: [], downloads: [] });
  });

  it("marks jobs that were running as interrupted and keeps their last phase", () => {
    const state = loadLibraryState(
      memory({
        installed: [installedPack("a")],
        downloads: [
          job("q", { state: "queued", progress: 0 }),
          job("d", { phaseLabel: "Downloading mods 3/9" }),
          job("ok", { state: "done", progress: 1, finishedAt: "2026-01-01T00:01:00.000Z" }),
          job("bad", { state: "error", error: "boom" }),
        ],
      }),
    );
    expect(state.installed).toEqual([installedPack("a")]);
    expect(state.downloads.map((j) => [j.state, j.error, j.phaseLabel])).toEqual([
      ["error", "Interrupted", undefined],
      ["error", "Interrupted", "Downloading mods 3/9"],
      ["done", undefined, undefined],
      ["error", "boom", undefined],
    ]);
  });

  it("drops elements without a text id and repairs damaged fields", () => {
    const state = loadLibraryState(
      memory({
        installed: [null, 7, "x", { name: "no id" }, { id: 5 }, { id: "p", name: 3, sizeBytes: "big", iconUrl: 1, instancePath: 9 }],
        downloads: [[], { id: "j", progress: "half", state: "exploded", totalBytes: -3 }, { id: "k", progress: Infinity, state: "done" }],
      }),
    );
    expect(state.installed).toEqual([
      { id: "p", slug: "", name: "", author: "", description: "", version: "", iconUrl: null, installedAt: "", lastPlayedAt: null, sizeBytes: 0 },
    ]);
    expect(state.downloads.map((j) => [j.id, j.progress, j.state, j.totalBytes, j.name])).toEqual([
      ["j", 0, "error", 0, ""],
      ["k", 0, "done", 0, ""],
    ]);
  });
});

describe("enqueueing an install", () => {
  it("starts one job per pack and calls the backend at once with the slug and the job id", () => {
    const { store, calls, storage } = nativeStore();
    const result = store.enqueueInstall(pack("abc"));
    expect(result).toEqual({ jobId: `abc.${T0}`, already: false });
    expect(calls).toEqual([`install abc-slug abc.${T0}`]);
    const [created] = store.downloads;
    expect(created).toMatchObject({ packId: "abc", state: "queued", progress: 0, startedAt: "2026-12-16T12:00:00.000Z", finishedAt: null });
    // No size is made up for it: the page measures none.
    expect(created.totalBytes).toBe(0);
    expect(saved(storage).downloads[0].id).toBe(`abc.${T0}`);

    expect(store.enqueueInstall(pack("abc"))).toEqual({ jobId: `abc.${T0}`, already: true });
    expect(store.downloads).toHaveLength(1);
    expect(calls).toHaveLength(1);
  });

  it("does nothing for a pack already in the library", () => {
    const { store, calls } = nativeStore(memory({ installed: [installedPack("abc")], downloads: [] }));
    expect(store.enqueueInstall(pack("abc"))).toEqual({ jobId: "", already: true });
    expect(store.downloads).toEqual([]);
    expect(calls).toEqual([]);
  });

  it("adds the installed pack when the backend answers, replacing an older entry in place", async () => {
    const storage = memory({ installed: [installedPack("x"), installedPack("abc", { lastPlayedAt: "2026-02-02T00:00:00.000Z" })], downloads: [] });
    const { store, answer, tick } = nativeStore(storage);
    store.removePack("abc");
    const { jobId } = store.enqueueInstall(pack("abc", { name: "Fallback" }));
    store.registerInstalled(installedPack("abc", { lastPlayedAt: "2026-02-02T00:00:00.000Z" }));
    store.registerInstalled(installedPack("y"));
    tick(5000);
    answer(jobId, { packName: "From Index" });
    await settle();
    expect(store.installed.map((p) => p.id)).toEqual(["y", "abc", "x"]);
    expect(store.installed[1]).toEqual({
      ...installedPack("abc"),
      name: "From Index",
      installedAt: "2026-12-16T12:00:05.000Z",
      lastPlayedAt: "2026-02-02T00:00:00.000Z",
      instancePath: `/data/instances/${jobId}`,
      loader: "fabric 0.16.9",
      minecraftVersion: "1.21.1",
    });
  });

  it("keeps the requested name when the answer's pack name is empty and puts a new pack first", async () => {
    const { store, answer } = nativeStore(memory({ installed: [installedPack("x")], downloads: [] }));
    const { jobId } = store.enqueueInstall(pack("abc", { name: "Requested" }));
    answer(jobId);
    await settle();
    expect(store.installed.map((p) => [p.id, p.name, p.sizeBytes])).toEqual([
      ["abc", "Requested", 0],
      ["x", "Pack x", 0],
    ]);
  });

  it.each([
    ["cancelled", "Cancelled"],
    ["download pack: HTTP 404", "download pack: HTTP 404"],
    [new Error("bridge gone"), "bridge gone"],
  ])("a rejection %s fails the job with %s and leaves the library alone", async (reason, shown) => {
    const { store, reject, emit } = nativeStore();
    const { jobId } = store.enqueueInstall(pack("abc"));
    emit({ jobId, phase: "resolving" });
    reject(jobId, reason);
    await settle();
    expect(store.downloads[0]).toMatchObject({ state: "error", error: shown });
    expect(store.downloads[0].phaseLabel).toBeUndefined();
    expect(store.installed).toEqual([]);
  });

  it("keeps at most 24 jobs, pushing out the oldest even while it runs; its pack still arrives", async () => {
    const { store, answer, emit, tick } = nativeStore();
    const first = store.enqueueInstall(pack("p0")).jobId;
    for (let i = 1; i < 25; i++) {
      tick();
      store.enqueueInstall(pack(`p${i}`));
    }
    expect(store.downloads).toHaveLength(24);
    expect(store.downloads.at(-1)!.packId).toBe("p1");
    emit({ jobId: first, phase: "done" });
    expect(store.downloads.some((j) => j.id === first)).toBe(false);
    answer(first);
    await settle();
    expect(store.installed.map((p) => p.id)).toEqual(["p0"]);
  });
});

describe("install progress events", () => {
  const phases: [string, Record<string, unknown>, number, string][] = [
    ["resolving", { phase: "resolving" }, 0.01, "Resolving"],
    ["pack archive", { phase: "downloadingMrpack", progress: 0.5 }, 0.06, "Downloading pack manifest"],
    ["pack files", { phase: "downloadingFiles", current: 3, total: 9, file_name: "mods/a.jar", progress: 0.25 }, 0.305, "Downloading mods 3/9"],
    ["overrides", { phase: "extractingOverrides", current: 1, total: 4 }, 0.9375, "Extracting overrides 1/4"],
    ["no overrides counted", { phase: "extractingOverrides", current: 0, total: 0 }, 0.99, "Extracting overrides 0/0"],
  ];

  it.each(phases)("%s moves the job to downloading", (_name, event, progress, label) => {
    const { store, emit } = nativeStore();
    const { jobId } = store.enqueueInstall(pack("abc"));
    emit({ jobId, ...event } as InstallProgress);
    expect(store.downloads[0].state).toBe("downloading");
    expect(store.downloads[0].progress).toBeCloseTo(progress, 6);
    expect(store.downloads[0].phaseLabel).toBe(label);
  });

  it("resolving never lowers progress while later phases set it as computed", () => {
    const { store, emit } = nativeStore();
    const { jobId } = store.enqueueInstall(pack("abc"));
    emit({ jobId, phase: "downloadingFiles", current: 1, total: 2, file_name: "mods/a.jar", progress: 0.5 });
    emit({ jobId, phase: "resolving" });
    expect(store.downloads[0].progress).toBeCloseTo(0.51, 6);
    emit({ jobId, phase: "downloadingMrpack", progress: 0 });
    expect(store.downloads[0].progress).toBeCloseTo(0.02, 6);
  });

  it("done finishes the job and cancelled fails it, each dropping the phase label", () => {
    const { store, emit, tick } = nativeStore();
    const a = store.enqueueInstall(pack("a")).jobId;
    tick();
    const b = store.enqueueInstall(pack("b")).jobId;
    emit({ jobId: a, phase: "extractingOverrides", current: 1, total: 1 });
    emit({ jobId: b, phase: "downloadingMrpack", progress: 0.3 });
    tick(1000);
    emit({ jobId: a, phase: "done" });
    emit({ jobId: b, phase: "cancelled" });
    const [jobB, jobA] = store.downloads;
    expect(jobA).toMatchObject({ state: "done", progress: 1, finishedAt: "2026-12-16T12:00:01.001Z" });
    expect(jobB).toMatchObject({ state: "error", error: "Cancelled" });
    expect(jobB.progress).toBeCloseTo(0.044, 6);
    expect("phaseLabel" in jobA || "phaseLabel" in jobB).toBe(false);
  });

  it("ignores unknown phases, unknown ids and jobs left over from an earlier page load", () => {
    const storage = memory({ installed: [], downloads: [job("old", { phaseLabel: "Downloading mods 1/2" })] });
    const { store, emit } = nativeStore(storage);
    const { jobId } = store.enqueueInstall(pack("abc"));
    const before = store.get();
    emit({ jobId, phase: "unpacking" } as unknown as InstallProgress);
    emit({ jobId: "nobody.1", phase: "done" });
    emit({ jobId: "old.1", phase: "done" });
    expect(store.get()).toBe(before);
    expect(store.downloads[1]).toMatchObject({ state: "error", error: "Interrupted" });
  });

  it("ends its subscription when stopped, even one that completes after the stop", async () => {
    const { store: running, stop, unlisten } = nativeStore();
    await settle();
    stop();
    expect(unlisten).toHaveBeenCalledTimes(1);

    const late = fakeBackend();
    const store = new LibraryStore({ native: true, storage: memory(), backend: late.backend });
    store.start()();
    await settle();
    expect(late.unlisten).toHaveBeenCalledTimes(1);
    expect(running).toBeDefined();
  });
});

describe("changing the library", () => {
  it("removing a pack drops its finished jobs but keeps an active one, which brings it back", async () => {
    const storage = memory({
      installed: [installedPack("abc")],
      downloads: [job("abc", { id: "abc.9", state: "done" }), job("abc", { id: "abc.8", state: "error" }), job("other", { state: "done" })],
    });
    const { store, answer } = nativeStore(storage);
    store.removePack("abc");
    const { jobId } = store.enqueueInstall(pack("abc"));
    store.removePack("abc");
    expect(store.downloads.map((j) => j.id)).toEqual([jobId, "other.1"]);
    answer(jobId);
    await settle();
    expect(store.installed.map((p) => p.id)).toEqual(["abc"]);
  });

  it("cancelling forgets the job at once, tells the backend whatever the state, and ignores its failure", async () => {
    const storage = memory({ installed: [], downloads: [job("old", { state: "done" })] });
    const { store, calls, reject, emit } = nativeStore(storage);
    const { jobId } = store.enqueueInstall(pack("abc"));
    store.cancelDownload(jobId);
    store.cancelDownload("old.1");
    expect(store.downloads).toEqual([]);
    expect(calls).toEqual([`install abc-slug ${jobId}`, `cancel ${jobId}`, "cancel old.1"]);
    emit({ jobId, phase: "cancelled" });
    reject(jobId, "cancelled");
    await settle();
    expect(store.downloads).toEqual([]);
  });

  it("clears finished jobs, marks a pack played and registers a made instance", () => {
    let clock = T0;
    const storage = memory({
      installed: [installedPack("a"), installedPack("made", { lastPlayedAt: "2026-03-03T00:00:00.000Z" })],
      downloads: [job("q", { state: "queued" }), job("d", { state: "done" }), job("e", { state: "error" })],
    });
    const store = new LibraryStore({ native: false, storage, now: () => clock });
    store.clearCompletedDownloads();
    // A reload turned the queued job into a failed one, so nothing active is left.
    expect(store.downloads).toEqual([]);
    clock += 60_000;
    store.markPlayed("a");
    store.markPlayed("missing");
    expect(store.installed[0].lastPlayedAt).toBe("2026-12-16T12:01:00.000Z");
    store.registerInstalled(installedPack("made", { name: "Remade", loader: "vanilla" }));
    store.registerInstalled(installedPack("new"));
    expect(store.installed.map((p) => [p.id, p.name, p.lastPlayedAt])).toEqual([
      ["new", "Pack new", null],
      ["a", "Pack a", "2026-12-16T12:01:00.000Z"],
      ["made", "Remade", "2026-03-03T00:00:00.000Z"],
    ]);
    expect(saved(storage).installed).toHaveLength(3);
  });

  it("goes on in memory when storage refuses writes", () => {
    const storage = memory();
    (storage as unknown as MemoryStorage).failWrites = true;
    const store = new LibraryStore({ native: false, storage });
    store.registerInstalled(installedPack("a"));
    expect(store.installed).toHaveLength(1);
  });
});

describe("simulated installs outside the desktop shell", () => {
  it.each([
    ["every step the smallest", 0, 17],
    ["every step the largest", 0.999999, 11],
  ])("finish after the right number of ticks (%s)", (_name, r, ticks) => {
    vi.useFakeTimers();
    const storage = memory();
    const store = new LibraryStore({ native: false, storage, random: () => r, now: () => T0 });
    store.start();
    store.enqueueInstall(pack("abc"));
    vi.advanceTimersByTime(SIMULATED_TICK_MS * (ticks - 1));
    expect(store.downloads[0].state).toBe("downloading");
    expect(store.installed).toEqual([]);
    vi.advanceTimersByTime(SIMULATED_TICK_MS);
    expect(store.downloads[0]).toMatchObject({ state: "done", progress: 1 });
    expect(store.downloads[0].phaseLabel).toBeUndefined();
    expect(store.installed).toHaveLength(1);
    expect(store.installed[0].sizeBytes).toBe(0);
    expect(store.installed[0].instancePath).toBeUndefined();
    expect(vi.getTimerCount()).toBe(0);
  });

  it("cancelling stops the timer and sends nothing to a backend", () => {
    vi.useFakeTimers();
    const fake = fakeBackend();
    const store = new LibraryStore({ native: false, storage: memory(), backend: fake.backend });
    store.start();
    const { jobId } = store.enqueueInstall(pack("abc"));
    vi.advanceTimersByTime(SIMULATED_TICK_MS * 3);
    store.cancelDownload(jobId);
    expect(vi.getTimerCount()).toBe(0);
    expect(fake.calls).toEqual([]);
    expect(store.installed).toEqual([]);
  });

  it("stopping the store stops every timer", () => {
    vi.useFakeTimers();
    const store = new LibraryStore({ native: false, storage: memory() });
    const stop = store.start();
    store.enqueueInstall(pack("a"));
    store.enqueueInstall(pack("b"));
    stop();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe("install status lookups", () => {
  const state = {
    installed: [installedPack("inst"), installedPack("both")],
    downloads: [
      job("both", { state: "queued", progress: 0 }),
      job("dl", { progress: 0.4 }),
      job("dl", { id: "dl.0", state: "queued" }),
      job("failed", { state: "error" }),
    ],
  };

  it.each([
    ["inst", { kind: "installed" }],
    ["both", { kind: "queued" }],
    ["dl", { kind: "downloading", progress: 0.4 }],
    ["failed", { kind: "idle" }],
    ["unknown", { kind: "idle" }],
  ])("pack %s shows %o by id and by slug", (id, status) => {
    expect(statusById(state, id)).toEqual(status);
    expect(statusForSlug(state, `${id}-slug`)).toEqual(status);
  });

  it("is idle with no drawer open", () => {
    expect(statusForSlug(state, null)).toEqual({ kind: "idle" });
    expect(statusForSlug(state, "")).toEqual({ kind: "idle" });
  });
});

describe("a pack installed by its project id", () => {
  it.each<[string, (id: string) => Promise<string>, string]>([
    ["takes the slug Modrinth gives once the install has answered", async () => "sky-factory", "sky-factory"],
    ["keeps the id when Modrinth cannot be asked", () => Promise.reject(new Error("offline")), "P1"],
    ["keeps the id when the answer names no slug", async () => "", "P1"],
  ])("%s", async (_name, lookup, slug) => {
    const asked: string[] = [];
    const { store, storage, calls, answer } = nativeStore(memory(), (id) => (asked.push(id), lookup(id)));
    store.enqueueInstall(pack("P1", { slug: "P1" }));
    expect(calls).toEqual([`install P1 P1.${T0}`]);
    expect(asked).toEqual([]); // nothing is asked before the install is in
    answer(`P1.${T0}`);
    await settle();
    expect(asked).toEqual(["P1"]);
    expect(store.installed.map((installed) => installed.slug)).toEqual([slug]);
    expect(saved(storage).installed[0].slug).toBe(slug);
  });

  it("asks nothing for a pack installed by its slug, and leaves a pack changed meanwhile alone", async () => {
    let learn!: (slug: string) => void;
    const asked: string[] = [];
    const { store, calls, answer } = nativeStore(memory(), (id) => (asked.push(id), new Promise((resolve) => (learn = resolve))));
    store.enqueueInstall(pack("sky"));
    answer(calls[0].split(" ")[2]);
    await settle();
    expect(asked).toEqual([]);

    store.enqueueInstall(pack("P2", { slug: "P2" }));
    answer(calls[1].split(" ")[2]);
    await settle();
    store.removePack("P2");
    learn("late-slug");
    await settle();
    expect(store.installed.map((installed) => installed.id)).toEqual(["sky"]);
  });

  it("is found by the drawer by its project id, whatever slug it went in under", () => {
    const state = { installed: [installedPack("P1", { slug: "P1" })], downloads: [job("P2", { slug: "P2", state: "queued", progress: 0 })] };
    expect(statusForSlug(state, "sky-factory")).toEqual({ kind: "idle" });
    expect(statusForSlug(state, "sky-factory", "P1")).toEqual({ kind: "installed" });
    expect(statusForSlug(state, "vault", "P2")).toEqual({ kind: "queued" });
    expect(statusForSlug(state, "sky-factory", "")).toEqual({ kind: "idle" });
  });
});
