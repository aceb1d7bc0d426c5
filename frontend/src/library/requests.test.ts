import { describe, expect, it, vi } from "vitest";
import type { InstallBackend } from "./commands";
import type { PackDescriptor } from "./records";
import { libraryRequests } from "./requests";
import { LibraryStore } from "./store";

const descriptor: PackDescriptor = { id: "abc", slug: "abc-slug", name: "Abc Pack", author: "a", description: "", version: "1", iconUrl: null };

function setup(answer: boolean, installModpack: InstallBackend["installModpack"] = () => new Promise(() => {})) {
  const backend: InstallBackend = {
    installModpack,
    cancelInstall: vi.fn(async () => {}),
    listenInstallProgress: async () => undefined,
  };
  const store = new LibraryStore({ native: true, storage: undefined, backend, now: () => 1000 });
  const toasts = { success: vi.fn(), info: vi.fn() };
  const confirm = vi.fn(async () => answer);
  return { store, toasts, confirm, backend, requests: libraryRequests(store, toasts, confirm) };
}

describe("the library's requests", () => {
  it("an install toasts started, then already in library; a descriptor without slug does nothing", () => {
    const { store, toasts, requests } = setup(true);
    requests.requestPackInstall({ ...descriptor, slug: "" });
    expect(store.downloads).toEqual([]);
    requests.requestPackInstall(descriptor);
    requests.requestPackInstall(descriptor);
    expect(toasts.success.mock.calls).toEqual([["Install started", "Abc Pack"]]);
    expect(toasts.info.mock.calls).toEqual([["Already in library", "Abc Pack"]]);
    expect(requests.resolveStatusById("abc")).toEqual({ kind: "queued" });
    expect(requests.statusBySlug("abc-slug")).toEqual({ kind: "queued" });
  });

  it.each([true, false])("removal asks first and acts only when confirmed (%s)", async (answer) => {
    const { store, toasts, confirm, requests } = setup(answer);
    const pack = { ...descriptor, installedAt: "", lastPlayedAt: null, sizeBytes: 0 };
    store.registerInstalled(pack);
    await requests.requestPackRemoval(pack);
    expect(confirm).toHaveBeenCalledWith({
      title: "Remove Abc Pack?",
      body: "This removes the pack from your library. You can reinstall it any time from Browse.",
      confirmLabel: "Remove",
      tone: "danger",
    });
    expect(store.installed).toHaveLength(answer ? 0 : 1);
    expect(toasts.success.mock.calls).toEqual(answer ? [["Removed", "Abc Pack"]] : []);
  });

  it.each([true, false])("cancelling an active job asks first (%s); a finished one goes without asking", async (answer) => {
    const { store, toasts, confirm, requests } = setup(answer);
    requests.requestPackInstall(descriptor);
    const active = store.downloads[0];
    await requests.requestDownloadCancel(active);
    expect(confirm).toHaveBeenCalledWith({ title: "Cancel this download?", body: "Stop downloading Abc Pack?", confirmLabel: "Stop download", tone: "danger" });
    expect(store.downloads).toHaveLength(answer ? 0 : 1);
    expect(toasts.info.mock.calls).toEqual(answer ? [["Download cancelled", "Abc Pack"]] : []);

    confirm.mockClear();
    if (!answer) {
      store.applyInstallProgress({ jobId: active.id, phase: "done" });
      await requests.requestDownloadCancel(store.downloads[0]);
      expect(confirm).not.toHaveBeenCalled();
      expect(store.downloads).toEqual([]);
    }
  });

  it.each<[string, (store: LibraryStore, jobId: string, answer: (value: unknown) => void, refuse: (reason: unknown) => void) => void, string, [string, string][], [string, string][]]>([
    [
      "finished",
      (store, jobId) => store.applyInstallProgress({ jobId, phase: "done" }),
      "done",
      [["Already installed", "Abc Pack"]],
      [],
    ],
    [
      "answered before its last event",
      (_store, _jobId, answer) => answer({ instancePath: "/i/abc", packName: "Abc Pack", loader: null, minecraftVersion: "1.21.1" }),
      "queued",
      [["Already installed", "Abc Pack"]],
      [],
    ],
    ["failed", (_store, _jobId, _answer, refuse) => refuse("download mods: HTTP 503"), "error", [], [["Download already ended", "Abc Pack: download mods: HTTP 503"]]],
  ])("an install that %s while its cancel question is open is reported as it ended, not cancelled", async (_name, end, state, successes, infos) => {
    let answer!: (value: unknown) => void;
    let refuse!: (reason: unknown) => void;
    const { store, toasts, confirm, backend, requests } = setup(
      true,
      () =>
        new Promise((resolve, reject) => {
          answer = resolve as (value: unknown) => void;
          refuse = reject;
        }),
    );
    requests.requestPackInstall(descriptor);
    toasts.success.mockClear();
    const job = store.downloads[0];
    let release!: (yes: boolean) => void;
    confirm.mockImplementation(() => new Promise<boolean>((resolve) => (release = resolve)));
    const asking = requests.requestDownloadCancel(job);
    end(store, job.id, answer, refuse);
    await Promise.resolve();
    release(true);
    await asking;
    expect(toasts.success.mock.calls).toEqual(successes);
    expect(toasts.info.mock.calls).toEqual(infos);
    expect(backend.cancelInstall).not.toHaveBeenCalled();
    expect(store.downloads.map((j) => j.state)).toEqual([state]);
  });
});
