import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, receivesPress, usePageHarness } from "./harness";
import { LIBRARY_KEY, storedPack } from "./libraryFixtures";
import { FakeModrinth, modrinthHit, modrinthProject } from "./modrinthFake";

const harness = usePageHarness();

const PREFS_KEY = "modpack.launcher.prefs";
const ACCEPTED = { [PREFS_KEY]: JSON.stringify({ editorTosAcceptedAt: 1_765_000_000 }) };
const INSTANCE = "/home/u/.local/share/tarnwick/instances/Fabric 1.21.4 (fabric)";

function storage(packs: Record<string, unknown>[], accepted = true) {
  return { ...(accepted ? ACCEPTED : {}), [LIBRARY_KEY]: JSON.stringify({ installed: packs, downloads: [] }) };
}

const fabricPack = storedPack("fab", { name: "Fabric Pack", instancePath: INSTANCE, loader: "fabric 0.16.9", minecraftVersion: "1.21.4" });

const indexManifest = {
  instancePath: INSTANCE,
  packName: "Fabric Pack",
  minecraft: "1.21.4",
  loader: "fabric 0.16.9",
  hasManifest: true,
  mods: [
    { path: "mods/sodium.jar", fileName: "sodium.jar", sizeBytes: 1536, url: "https://cdn/x", modrinthProjectId: "AANobbMI", modrinthVersionId: "v1" },
    { path: "mods/arr.jar", fileName: "arr.jar", sizeBytes: 1048576, url: null, modrinthProjectId: "ARRmod", modrinthVersionId: null },
  ],
};

const folderScanManifest = {
  instancePath: INSTANCE,
  packName: null,
  minecraft: null,
  loader: null,
  hasManifest: false,
  mods: [{ path: "mods/handmade.jar", fileName: "handmade.jar", sizeBytes: 0, url: null, modrinthProjectId: null, modrinthVersionId: null }],
};

type Manifest = { [key: string]: unknown; mods: object[] };

// The Modrinth projects the page looked up, each once, in the order first asked (a view that
// mounts again starts its pass again, after cancelling the first).
const projectLookups = (modrinth: FakeModrinth) => [...new Set(modrinth.paths.filter((path) => path.startsWith("/project/")))];
const modSearches = (modrinth: FakeModrinth) => modrinth.searches.filter((request) => request.facets[0]?.[0] === "project_type:mod");

const toast = (page: Page, title: string) => page.getByText(title, { exact: true });
const activeTab = (page: Page) => page.getByTestId("tab-view").getAttribute("data-tab");

async function openEditor(page: Page) {
  await page.locator('[data-nav="editor"]').click();
  await page.locator('[data-testid="tab-view"][data-tab="editor"]').waitFor();
}

async function openPack(page: Page, name: string) {
  await openEditor(page);
  await page.getByTestId("editor-pack").filter({ hasText: name }).click();
  await page.getByText("Back to packs").waitFor();
}

describe("the editor's terms", () => {
  it("holds the editor back until accepted; declining changes nothing; accepting stores whole seconds", async () => {
    const { page, pageErrors } = await harness.open();
    const terms = page.getByRole("dialog", { name: "You're responsible for respecting upstream licenses" });
    const start = await activeTab(page);
    const enter = terms.getByRole("button", { name: "Enter editor" });

    await page.locator('[data-nav="editor"]').click();
    await terms.waitFor();
    expect(await enter.isDisabled()).toBe(true);
    await page.getByTestId("editor-terms-backdrop").click({ position: { x: 5, y: 5 } });
    await terms.waitFor({ state: "detached" });

    await page.locator('[data-nav="editor"]').click();
    await terms.getByRole("checkbox").check();
    await terms.getByRole("button", { name: "Close" }).click();
    await terms.waitFor({ state: "detached" });
    expect(await activeTab(page)).toBe(start);

    // The tick is kept while the page lives.
    await page.locator('[data-nav="editor"]').click();
    expect(await terms.getByRole("checkbox").isChecked()).toBe(true);
    await terms.getByRole("button", { name: "Cancel" }).click();
    await terms.waitFor({ state: "detached" });
    expect(JSON.parse((await page.evaluate((key) => localStorage.getItem(key), PREFS_KEY))!).editorTosAcceptedAt).toBe(0);

    await page.locator('[data-nav="editor"]').click();
    const before = Math.floor(Date.now() / 1000);
    await enter.click();
    await expect.poll(() => activeTab(page)).toBe("editor");
    const stored = JSON.parse((await page.evaluate((key) => localStorage.getItem(key), PREFS_KEY))!).editorTosAcceptedAt;
    expect(Number.isInteger(stored) && stored >= before - 1 && stored <= Math.floor(Date.now() / 1000)).toBe(true);

    // The editor is never the tab a start opens on, and the terms are not asked again.
    await page.reload();
    await expect.poll(() => activeTab(page)).toBe("discover");
    await openEditor(page);
    expect(await terms.count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});

describe("creating an instance", () => {
  it("creates a Fabric instance with the backend's name, lists it as created, and shows a refused second one", async () => {
    const bridge = new FakeBridge({
      create_vanilla_instance: () => ({ instancePath: INSTANCE, packName: "Fabric 1.21.4", minecraftVersion: "1.21.4", loader: "fabric 0.16.9" }),
    });
    const session = await harness.open({ bridge, storage: ACCEPTED });
    const { page, pageErrors } = session;
    const modrinth = new FakeModrinth();
    await modrinth.attach(session);
    await openEditor(page);
    await page.getByTestId("editor-action").filter({ hasText: "New vanilla pack" }).getByRole("button", { name: "Create instance" }).click();
    const dialog = page.getByRole("dialog", { name: "Create a vanilla Minecraft pack" });
    const name = dialog.getByRole("textbox", { name: "Pack name (optional)" });
    expect(await dialog.getByRole("combobox").locator("option").allTextContents()).toEqual(["1.21.4", "1.21.1", "1.20.6", "1.20.1", "1.19.4", "1.19.2", "1.18.2", "1.16.5"]);
    await dialog.getByRole("button", { name: "Fabric" }).click();
    // The placeholder names the plain game whatever the loader; the backend picks the real name.
    expect(await name.getAttribute("placeholder")).toBe("Vanilla 1.21.4");
    await name.fill("   ");
    await dialog.getByRole("button", { name: "Create instance" }).click();
    await toast(page, "Instance created").waitFor();
    expect(bridge.callsOf("create_vanilla_instance")[0].args).toEqual({ options: { name: "", mcVersion: "1.21.4", loader: "fabric" } });
    await expect.poll(() => activeTab(page)).toBe("modpacks");
    expect(await dialog.count()).toBe(0);
    const card = page.getByTestId("pack-card").filter({ hasText: "Fabric 1.21.4" });
    expect(await card.textContent()).toContain("by FabricMC");
    // An instance made here is no Modrinth project.
    expect(await card.getByRole("button", { name: "Open on Modrinth" }).count()).toBe(0);
    const library = JSON.parse((await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY))!);
    expect(library.installed[0]).toMatchObject({ slug: "fabric-1.21.4", instancePath: INSTANCE, loader: "fabric 0.16.9", minecraftVersion: "1.21.4", origin: "created" });

    bridge.fail("create_vanilla_instance", `Instance folder already exists: ${INSTANCE}`);
    await openEditor(page);
    // The editor list does not look the created instance up on Modrinth.
    expect(modrinth.paths.some((path) => path.includes("fabric-1.21.4"))).toBe(false);
    await page.getByRole("button", { name: "Create instance" }).click();
    await dialog.getByRole("button", { name: "Fabric" }).click();
    await dialog.getByRole("button", { name: "Create instance" }).click();
    await toast(page, "Create failed").waitFor();
    await page.getByText(`Instance folder already exists: ${INSTANCE}`).waitFor();
    await dialog.waitFor({ state: "detached" });
    expect(await activeTab(page)).toBe("editor");
    expect(pageErrors).toEqual([]);
  });

  it("outside the desktop app the card is disabled and a pack's detail says where editing works", async () => {
    const { page } = await harness.open({ storage: storage([storedPack("web")]) });
    await openEditor(page);
    expect(await page.getByRole("button", { name: "Desktop app only" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Coming soon" }).count()).toBe(2);
    await page.getByTestId("editor-pack").click();
    await page.getByText("Editor is only available in the desktop app.").waitFor();
    expect(await page.getByRole("button", { name: "Add mod" }).count()).toBe(0);
  });
});

describe("the pack list", () => {
  it("shows each pack's licence, or License? when the look-up failed; an empty library points to Browse", async () => {
    const bridge = new FakeBridge();
    const session = await harness.open({ bridge, storage: storage([storedPack("ok", { minecraftVersion: "1.20.1", loader: "fabric 0.15" }), storedPack("gone")]) });
    const modrinth = new FakeModrinth();
    modrinth.project = (slug) => (slug === "gone-slug" ? { status: 404 } : { body: modrinthProject(slug) });
    await modrinth.attach(session);
    const { page } = session;
    await openEditor(page);
    const rows = page.getByTestId("editor-pack");
    await rows.filter({ hasText: "License?" }).waitFor();
    await expect.poll(() => rows.nth(0).locator("[data-tier]").getAttribute("data-tier")).toBe("permissive");
    expect(await rows.nth(0).textContent()).toContain("1.20.1 · fabric 0.15");
    expect(await rows.nth(1).textContent()).toContain("—");
    expect(await page.getByText("2 installed").count()).toBe(1);
    expect(projectLookups(modrinth)).toEqual(["/project/ok-slug", "/project/gone-slug"]);
  });
});

describe("a pack's instance", () => {
  it("lists an indexed instance's mods with their licences and removes one after asking", async () => {
    let manifest: typeof indexManifest = indexManifest;
    const bridge = new FakeBridge({
      read_instance_manifest: () => manifest,
      remove_mod_from_instance: () => {
        manifest = { ...indexManifest, mods: indexManifest.mods.slice(1) };
        return { instancePath: INSTANCE, action: "removed", modPath: "mods/sodium.jar", fileName: "sodium.jar", sizeBytes: 1536 };
      },
    });
    const session = await harness.open({ bridge, storage: storage([fabricPack]) });
    const modrinth = new FakeModrinth();
    modrinth.project = (id) =>
      id === "ARRmod" ? { body: modrinthProject(id, { license: { id: "LicenseRef-All-Rights-Reserved" } }) } : id === "AANobbMI" ? { body: modrinthProject(id) } : { status: 404 };
    await modrinth.attach(session);
    const { page, pageErrors } = session;
    await openPack(page, "Fabric Pack");
    const rows = page.getByTestId("mod-row");
    await expect.poll(() => rows.count()).toBe(2);
    expect(bridge.callsOf("read_instance_manifest")[0].args).toEqual({ instancePath: INSTANCE });
    expect(await rows.nth(0).textContent()).toContain("modrinth:AANobbMI · 2 KB");
    expect(await rows.nth(1).textContent()).toContain("modrinth:ARRmod · 1.0 MB");
    await expect.poll(() => rows.nth(1).locator("span[data-tier]").first().getAttribute("data-tier")).toBe("no-redistribution");
    expect(await page.getByRole("heading", { name: "Mods (2)" }).count()).toBe(1);
    expect(await page.getByText("1.21.4 · fabric 0.16.9 · 2 mods").count()).toBe(1);
    // One mod forbids redistribution, so exporting is locked while editing stays allowed.
    const capabilities = page.getByTestId("capability");
    await expect.poll(() => capabilities.nth(1).textContent()).toContain("Locked");
    expect(await capabilities.nth(0).textContent()).toContain("Allowed");
    // The pack probe and then the mods, one request after another.
    expect(projectLookups(modrinth)).toEqual(["/project/fab-slug", "/project/AANobbMI", "/project/ARRmod"]);

    const dialog = page.getByRole("dialog");
    const readsBefore = bridge.callsOf("read_instance_manifest").length;
    await rows.nth(0).getByRole("button", { name: "Remove mod" }).click();
    expect(await dialog.textContent()).toContain("Remove sodium.jar?");
    expect(await dialog.textContent()).toContain("This deletes the jar from this instance only.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(bridge.callsOf("remove_mod_from_instance")).toEqual([]);

    await rows.nth(0).getByRole("button", { name: "Remove mod" }).click();
    await dialog.getByRole("button", { name: "Remove" }).click();
    await toast(page, "Mod removed").waitFor();
    expect(bridge.callsOf("remove_mod_from_instance")[0].args).toEqual({ options: { instancePath: INSTANCE, modPath: "mods/sodium.jar" } });
    await expect.poll(() => rows.count()).toBe(1);
    expect(bridge.callsOf("read_instance_manifest").length).toBe(readsBefore + 1);

    await page.getByRole("button", { name: "Open folder" }).click();
    await bridge.waitForCall("plugin:opener|reveal_item_in_dir");
    expect(bridge.callsOf("plugin:opener|reveal_item_in_dir")[0].args).toEqual({ path: INSTANCE });
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it("lists a folder-scanned instance's files as local, and shows the backend's text when a removal fails", async () => {
    const bridge = new FakeBridge({ read_instance_manifest: folderScanManifest });
    bridge.fail("remove_mod_from_instance", `remove jar ${INSTANCE}/mods/handmade.jar: Permission denied`);
    bridge.fail("plugin:opener|reveal_item_in_dir", "No such file or directory");
    const session = await harness.open({ bridge, storage: storage([fabricPack]) });
    const modrinth = new FakeModrinth();
    await modrinth.attach(session);
    const { page } = session;
    await openPack(page, "Fabric Pack");
    const row = page.getByTestId("mod-row");
    await row.waitFor();
    expect(await row.textContent()).toBe("handmade.jarlocal file · ——");
    await row.getByRole("button", { name: "Remove mod" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remove" }).click();
    await toast(page, "Remove failed").waitFor();
    await page.getByText(`remove jar ${INSTANCE}/mods/handmade.jar: Permission denied`).waitFor();
    expect(await row.getByRole("button", { name: "Remove mod" }).isDisabled()).toBe(false);
    // A file with no project behind it is never looked up.
    expect(projectLookups(modrinth)).toEqual(["/project/fab-slug"]);

    await page.getByRole("button", { name: "Open folder" }).click();
    await toast(page, "Couldn't open the folder").waitFor();
  });

  it.each([
    ["a pack without an instance folder", storedPack("old"), "No instance path on disk — re-install the pack to enable editing.", false],
    ["an instance whose manifest cannot be read", storedPack("bad", { instancePath: "/nowhere" }), "Couldn't read the instance manifest. Make sure the pack was installed by this launcher.", true],
  ])("%s shows the page's own sentence", async (_name, pack, text, reads) => {
    const bridge = new FakeBridge();
    bridge.fail("read_instance_manifest", "Not an instance folder: /nowhere");
    const { page } = await harness.open({ bridge, storage: storage([pack]) });
    await openPack(page, String(pack.name));
    await page.getByText(text).waitFor();
    expect(await page.getByText("Not an instance folder").count()).toBe(0);
    expect(bridge.callsOf("read_instance_manifest").length > 0).toBe(reads);
    expect(await page.getByRole("button", { name: "Add mod" }).count()).toBe(reads ? 1 : 0);
  });
});

describe("adding a mod", () => {
  it("searches for the pack's loader and version, marks what is in the pack, adds one and shows a refused add", async () => {
    let manifest: Manifest = indexManifest;
    const bridge = new FakeBridge({ read_instance_manifest: () => manifest });
    bridge.answer("add_mod_to_instance", (args: Record<string, unknown>) => {
      const { projectId } = (args as { options: { projectId: string } }).options;
      manifest = { ...manifest, mods: [...manifest.mods, { path: `mods/${projectId}.jar`, fileName: `${projectId}.jar`, sizeBytes: 10, url: null, modrinthProjectId: projectId, modrinthVersionId: "v" }] };
      return { instancePath: INSTANCE, action: "added", modPath: `mods/${projectId}.jar`, fileName: `${projectId}.jar`, sizeBytes: 10 };
    });
    const session = await harness.open({ bridge, storage: storage([fabricPack]) });
    const modrinth = new FakeModrinth();
    modrinth.search = (request) =>
      request.query === "broken"
        ? { status: 500 }
        : { body: { hits: [modrinthHit("AANobbMI", { title: "Sodium", license: "LGPL-3.0-only" }), modrinthHit("lithium", { title: "Lithium" }), modrinthHit("dup", { title: "Dup" })] } };
    await modrinth.attach(session);
    const { page, pageErrors } = session;
    await openPack(page, "Fabric Pack");
    await page.getByTestId("mod-row").first().waitFor();
    await page.getByRole("button", { name: "Add mod" }).click();
    const dialog = page.getByRole("dialog", { name: "Mods for fabric 0.16.9 · 1.21.4" });
    await dialog.waitFor();
    expect(await dialog.textContent()).toContain("Filtered to fabric 0.16.9 · MC 1.21.4");
    const hits = dialog.getByTestId("mod-hit");
    await expect.poll(() => hits.count()).toBe(3);
    // An empty query still searches, with the facets alone.
    const first = modSearches(modrinth)[0];
    expect([...first.url.searchParams.keys()]).toEqual(["limit", "index", "facets"]);
    expect([first.limit, first.index, first.facets, first.accept]).toEqual([18, "relevance", [["project_type:mod"], ["categories:fabric"], ["versions:1.21.4"]], "application/json"]);
    expect(await hits.nth(0).textContent()).toContain("In pack");

    await hits.nth(1).getByRole("button", { name: "Add" }).click();
    await hits.nth(1).getByText("Added").waitFor();
    await toast(page, "Mod added").waitFor();
    expect(bridge.callsOf("add_mod_to_instance")[0].args).toEqual({ options: { instancePath: INSTANCE, projectId: "lithium", loader: "fabric 0.16.9", mcVersion: "1.21.4" } });
    await expect.poll(() => page.getByTestId("mod-row").count()).toBe(3);

    bridge.fail("add_mod_to_instance", "Dup.jar already exists in this instance. Remove it first.");
    await hits.nth(2).getByRole("button", { name: "Add" }).click();
    await toast(page, "Add failed").waitFor();
    await dialog.getByRole("alert").filter({ hasText: "Dup.jar already exists in this instance. Remove it first." }).waitFor();
    expect(await hits.nth(2).getByRole("button", { name: "Add" }).count()).toBe(1);

    await dialog.getByPlaceholder("Search Modrinth mods").fill("broken");
    await dialog.getByText("Modrinth search 500").waitFor();
    await dialog.getByText("No mods matched. Try a different query.").waitFor();
    expect(modrinth.searchesFor("broken").length).toBe(1);

    // Reopened, the dialog starts empty and the earlier add shows through the manifest.
    await dialog.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "Add mod" }).click();
    await expect.poll(() => hits.count()).toBe(3);
    expect(await hits.nth(1).textContent()).toContain("In pack");
    expect(await dialog.getByRole("alert").count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });

  it("keeps a long refusal inside its box, keeps the dialog's controls above the toast, and leaves out what a hit lacks", async () => {
    const digest = (digit: string) => digit.repeat(128);
    const refusal = `sodium.jar: sha512 mismatch: expected ${digest("1")} got ${digest("2")}`;
    const bridge = new FakeBridge({ read_instance_manifest: indexManifest });
    bridge.fail("add_mod_to_instance", refusal);
    const session = await harness.open({ bridge, viewport: { width: 1100, height: 720 }, storage: storage([fabricPack]) });
    const modrinth = new FakeModrinth();
    const bare = { ...modrinthHit("bare", { title: "Bare" }), follows: undefined, author: undefined };
    modrinth.search = () => ({ body: { hits: [bare, modrinthHit("lithium", { title: "Lithium" })] } });
    await modrinth.attach(session);
    const { page } = session;
    await openPack(page, "Fabric Pack");
    await page.getByRole("button", { name: "Add mod" }).click();
    const dialog = page.getByRole("dialog", { name: "Mods for fabric 0.16.9 · 1.21.4" });
    const hits = dialog.getByTestId("mod-hit");
    await expect.poll(() => hits.count()).toBe(2);
    const bareText = await hits.nth(0).innerText();
    expect(bareText).not.toMatch(/undefined|NaN|\bby\b/);
    expect(bareText).toContain("—");
    expect(await hits.nth(1).innerText()).toContain("by lithium-author");

    await hits.nth(1).getByRole("button", { name: "Add" }).click();
    const box = dialog.getByRole("alert").filter({ hasText: "sha512 mismatch" });
    await box.waitFor();
    expect(await box.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true);
    const dialogBox = (await dialog.boundingBox())!;
    const alertBox = (await box.boundingBox())!;
    expect(alertBox.x + alertBox.width).toBeLessThanOrEqual(dialogBox.x + dialogBox.width);

    // At this size the toast stands where the dialog's Close button is: the dialog stays on top.
    const failure = page.getByTestId("toast").filter({ hasText: "Add failed" });
    await failure.waitFor();
    const close = dialog.getByRole("button", { name: "Close" });
    const [toastBox, closeBox] = [(await failure.boundingBox())!, (await close.boundingBox())!];
    const overlaps = (a: number, aSize: number, b: number, bSize: number) => a < b + bSize && b < a + aSize;
    expect(overlaps(closeBox.x, closeBox.width, toastBox.x, toastBox.width) && overlaps(closeBox.y, closeBox.height, toastBox.y, toastBox.height)).toBe(true);
    expect(await receivesPress(close)).toBe(true);
    await close.click();
    await dialog.waitFor({ state: "detached" });
    expect(await failure.count()).toBe(1);
  });
});
