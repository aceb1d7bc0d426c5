import { describe, expect, it, vi } from "vitest";
import type { CatalogueHit } from "../catalogue/modrinth";
import type { InstanceManifest, ModChangeResult, ModEntry, PackDetailBackend } from "./commands";
import { createPackDetail, NO_INSTANCE_PATH, UNREADABLE_MANIFEST } from "./packDetail";

/** Calls the test answers by hand, in the order they were made. */
function answeredByHand<Args, Value>() {
  const calls: { args: Args; resolve(value: Value): void; reject(reason: unknown): void }[] = [];
  const fn = (args: Args) => new Promise<Value>((resolve, reject) => calls.push({ args, resolve, reject }));
  return { calls, fn };
}

function setup({ native = true, confirmed = true, confirm = vi.fn(async (_question: object) => confirmed) } = {}) {
  const reads = answeredByHand<string, InstanceManifest | null>();
  const removals = answeredByHand<{ instancePath: string; modPath: string }, ModChangeResult>();
  const additions = answeredByHand<{ instancePath: string; projectId: string; loader?: string | null; mcVersion?: string | null }, ModChangeResult>();
  const reveals = answeredByHand<string, void>();
  const backend: PackDetailBackend = { readManifest: reads.fn, removeMod: removals.fn, addMod: additions.fn, revealFolder: reveals.fn };
  const toasts = { success: vi.fn(() => "s"), error: vi.fn(() => "e") };
  const detail = createPackDetail({ toasts, confirm, native, backend });
  return { detail, reads, removals, additions, reveals, toasts, confirm };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const mod = (fileName: string): ModEntry => ({ path: `mods/${fileName}`, fileName, sizeBytes: 1 });
const manifestOf = (instancePath: string, ...fileNames: string[]): InstanceManifest => ({ instancePath, mods: fileNames.map(mod), hasManifest: true });
const changed = (instancePath: string, fileName: string): ModChangeResult => ({ instancePath, action: "changed", modPath: `mods/${fileName}`, fileName, sizeBytes: 1 });
const fabric = { loader: "fabric 0.16.9", minecraftVersion: "1.21.4" };

/** A detail open on /a with its manifest read: sodium.jar and lithium.jar. */
async function openOnA(options?: Parameters<typeof setup>[0]) {
  const made = setup(options);
  const close = made.detail.open("/a");
  made.reads.calls[0].resolve(manifestOf("/a", "sodium.jar", "lithium.jar"));
  await settle();
  return { ...made, close };
}

describe("opening a pack", () => {
  it("reads the folder's manifest and shows it", async () => {
    const { detail, reads } = setup();
    detail.open("/a");
    expect(reads.calls.map((call) => call.args)).toEqual(["/a"]);
    expect(detail.get()).toEqual({ manifest: null, loading: true, error: null, removingPath: null, addDialogOpen: false });
    reads.calls[0].resolve(manifestOf("/a", "sodium.jar"));
    await settle();
    expect(detail.get()).toEqual({ manifest: manifestOf("/a", "sodium.jar"), loading: false, error: null, removingPath: null, addDialogOpen: false });
  });

  it.each([
    ["a folder the backend cannot read", true, "/a", true, UNREADABLE_MANIFEST],
    ["a pack without a folder", true, undefined, false, NO_INSTANCE_PATH],
    ["any pack outside the desktop shell", false, "/a", false, null],
  ])("shows %s without a manifest", async (_name, native, instancePath, asks, error) => {
    const { detail, reads } = setup({ native });
    detail.open(instancePath);
    reads.calls[0]?.resolve(null);
    await settle();
    expect(reads.calls.length).toBe(asks ? 1 : 0);
    expect(detail.get()).toEqual({ manifest: null, loading: false, error, removingPath: null, addDialogOpen: false });
  });

  it.each([
    ["before", [0, 1]],
    ["after", [1, 0]],
  ])("drops the first pack's answer arriving %s the second pack's", async (_name, order) => {
    const { detail, reads } = setup();
    const closeA = detail.open("/a");
    closeA();
    detail.open("/b");
    const answers = [manifestOf("/a", "a.jar"), manifestOf("/b", "b.jar")];
    for (const index of order) reads.calls[index].resolve(answers[index]);
    await settle();
    expect(detail.get().manifest).toEqual(manifestOf("/b", "b.jar"));
  });

  it("takes nothing the backend answers after the view closed, and opening again starts afresh", async () => {
    const { detail, reads } = setup();
    const close = detail.open("/a");
    detail.setAddDialogOpen(true);
    const shown = detail.get();
    close();
    reads.calls[0].resolve(manifestOf("/a", "a.jar"));
    await settle();
    expect(detail.get()).toBe(shown);

    detail.open("/a");
    expect(detail.get()).toEqual({ manifest: null, loading: true, error: null, removingPath: null, addDialogOpen: false });
  });

  it("a closed detail asks nothing more of the backend", async () => {
    const { detail, reads, removals, additions, reveals, confirm, close } = await openOnA();
    close();
    detail.revealFolder();
    await detail.remove(mod("sodium.jar"));
    await expect(detail.add({ project_id: "x" } as CatalogueHit, fabric)).rejects.toThrow("No instance path on disk.");
    expect([reads.calls.length, confirm.mock.calls.length, removals.calls.length, additions.calls.length, reveals.calls.length]).toEqual([1, 0, 0, 0, 0]);
  });

  it("keeps the manifest shown when a read again fails, under the failure's text", async () => {
    const { detail, reads, removals } = await openOnA();
    void detail.remove(mod("sodium.jar"));
    await settle();
    removals.calls[0].resolve(changed("/a", "sodium.jar"));
    await settle();
    reads.calls[1].resolve(null);
    await settle();
    expect(detail.get()).toMatchObject({ manifest: manifestOf("/a", "sodium.jar", "lithium.jar"), loading: false, error: UNREADABLE_MANIFEST });
  });
});

describe("removing a mod", () => {
  it("asks first, marks the mod while the backend works, then toasts and reads again", async () => {
    const { detail, reads, removals, toasts, confirm } = await openOnA();
    const removal = detail.remove(mod("sodium.jar"));
    await settle();
    expect(confirm.mock.calls).toEqual([[{ title: "Remove sodium.jar?", body: "This deletes the jar from this instance only.", confirmLabel: "Remove", tone: "danger" }]]);
    expect(removals.calls.map((call) => call.args)).toEqual([{ instancePath: "/a", modPath: "mods/sodium.jar" }]);
    expect(detail.get().removingPath).toBe("mods/sodium.jar");

    removals.calls[0].resolve(changed("/a", "sodium.jar"));
    await removal;
    expect(toasts.success.mock.calls).toEqual([["Mod removed", "sodium.jar"]]);
    expect(detail.get()).toMatchObject({ removingPath: null, loading: true });
    reads.calls[1].resolve(manifestOf("/a", "lithium.jar"));
    await settle();
    expect(detail.get()).toMatchObject({ manifest: manifestOf("/a", "lithium.jar"), loading: false, error: null });
  });

  it("does nothing when the question is declined", async () => {
    const { detail, reads, removals, toasts } = await openOnA({ confirmed: false });
    await detail.remove(mod("sodium.jar"));
    expect([removals.calls.length, reads.calls.length, toasts.success.mock.calls, toasts.error.mock.calls]).toEqual([0, 1, [], []]);
  });

  it.each([
    ["the backend's text", "Not a mod of this instance: mods/x.jar", "Not a mod of this instance: mods/x.jar"],
    ["an Error's message", new Error("disk gone"), "disk gone"],
    ["no text", undefined, "Remove failed"],
  ])("shows a refusal with %s, clears the mark and reads nothing", async (_name, failure, text) => {
    const { detail, reads, removals, toasts } = await openOnA();
    const removal = detail.remove(mod("sodium.jar"));
    await settle();
    removals.calls[0].reject(failure);
    await removal;
    expect([toasts.error.mock.calls, toasts.success.mock.calls, reads.calls.length, detail.get().removingPath]).toEqual([[["Remove failed", text]], [], 1, null]);
  });

  it("keeps the mark of a second removal when the first one ends", async () => {
    const { detail, removals } = await openOnA();
    const first = detail.remove(mod("sodium.jar"));
    await settle();
    void detail.remove(mod("lithium.jar"));
    await settle();
    removals.calls[0].resolve(changed("/a", "sodium.jar"));
    await first;
    expect(detail.get().removingPath).toBe("mods/lithium.jar");
  });

  it("a removal confirmed and ending after another pack opened still toasts, but leaves that pack's state and reads alone", async () => {
    const questions = answeredByHand<object, boolean>();
    const { detail, reads, removals, toasts, close } = await openOnA({ confirm: vi.fn(questions.fn) });
    const removal = detail.remove(mod("sodium.jar"));
    close();
    detail.open("/b");
    reads.calls[1].resolve(manifestOf("/b", "sodium.jar"));
    await settle();
    const shown = detail.get();
    questions.calls[0].resolve(true);
    await settle();
    expect(removals.calls.map((call) => call.args)).toEqual([{ instancePath: "/a", modPath: "mods/sodium.jar" }]);
    expect(detail.get()).toBe(shown);
    removals.calls[0].resolve(changed("/a", "sodium.jar"));
    await removal;
    expect(toasts.success.mock.calls).toEqual([["Mod removed", "sodium.jar"]]);
    expect(reads.calls.map((call) => call.args)).toEqual(["/a", "/b"]);
    expect(detail.get()).toBe(shown);
  });

  it("the newest read wins when two are in flight", async () => {
    const { detail, reads, removals } = await openOnA();
    for (const fileName of ["sodium.jar", "lithium.jar"]) {
      const removal = detail.remove(mod(fileName));
      await settle();
      removals.calls[removals.calls.length - 1].resolve(changed("/a", fileName));
      await removal;
    }
    reads.calls[2].resolve(manifestOf("/a"));
    reads.calls[1].resolve(manifestOf("/a", "lithium.jar"));
    await settle();
    expect(detail.get()).toMatchObject({ manifest: manifestOf("/a"), loading: false });
  });
});

describe("adding a mod", () => {
  const hit = { project_id: "AANobbMI" } as CatalogueHit;

  it("adds the project for the pack's loader and version, toasts the file and reads again", async () => {
    const { detail, reads, additions, toasts } = await openOnA();
    const adding = detail.add(hit, fabric);
    expect(additions.calls.map((call) => call.args)).toEqual([{ instancePath: "/a", projectId: "AANobbMI", loader: "fabric 0.16.9", mcVersion: "1.21.4" }]);
    additions.calls[0].resolve(changed("/a", "sodium-0.6.jar"));
    await adding;
    expect(toasts.success.mock.calls).toEqual([["Mod added", "sodium-0.6.jar"]]);
    expect(reads.calls.length).toBe(2);
  });

  it("toasts a refusal and hands it on to the dialog", async () => {
    const { detail, reads, additions, toasts } = await openOnA();
    const adding = detail.add(hit, fabric);
    additions.calls[0].reject("No compatible version");
    await expect(adding).rejects.toBe("No compatible version");
    expect([toasts.error.mock.calls, reads.calls.length]).toEqual([[["Add failed", "No compatible version"]], 1]);
  });

  it("refuses a pack without a folder before asking the backend", async () => {
    const { detail, additions } = setup();
    detail.open(undefined);
    await expect(detail.add(hit, fabric)).rejects.toThrow("No instance path on disk.");
    expect(additions.calls).toEqual([]);
  });
});

describe("the folder and the add dialog", () => {
  it("shows the open folder, and toasts when it cannot", async () => {
    const { detail, reveals, toasts } = await openOnA();
    detail.revealFolder();
    detail.revealFolder();
    expect(reveals.calls.map((call) => call.args)).toEqual(["/a", "/a"]);
    reveals.calls[0].resolve();
    reveals.calls[1].reject(undefined);
    await settle();
    expect(toasts.error.mock.calls).toEqual([["Couldn't open the folder", "The folder could not be shown."]]);
  });

  it("opens and closes the dialog, and another pack opens with it closed", async () => {
    const { detail } = await openOnA();
    detail.setAddDialogOpen(true);
    expect(detail.get().addDialogOpen).toBe(true);
    detail.setAddDialogOpen(false);
    expect(detail.get().addDialogOpen).toBe(false);
    detail.setAddDialogOpen(true);
    detail.open("/b");
    expect(detail.get().addDialogOpen).toBe(false);
  });
});
