import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { BridgeRefusal, FakeBridge, outsideAddress, usePageHarness } from "./harness";
import { FakeModrinth, modrinthHit, modrinthProject } from "./modrinthFake";

const harness = usePageHarness();

/** "0 B", "1.5 KB", "41.0 MB" and the like. */
const BYTE_FIGURE = /\d B\b|\d [KMG]B\b/;

const HITS = [modrinthHit("sky", { title: "Sky Factory" }), modrinthHit("vault", { title: "Vault Hunters" })];

function gate<T>() {
  let settle!: { resolve: (value: T) => void; reject: (reason: unknown) => void };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

/** Opens the page on Browse with the two packs listed (Browse is asked again once the routes are in place). */
async function openBrowse(bridge?: FakeBridge, hits: unknown[] = HITS) {
  const modrinth = new FakeModrinth();
  modrinth.search = () => ({ body: { hits, offset: 0, limit: 24, total_hits: hits.length } });
  const session = await harness.open({ bridge, storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) } });
  await modrinth.attach(session);
  await showTab(session.page, "browse");
  return session;
}

async function showTab(page: Page, tab: string) {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${tab}"]`).waitFor();
}

/** The install button of a Browse card, by the card's project id. */
const installButton = (page: Page, projectId: string) => page.locator(`[data-project="${projectId}"] button[data-status]`);
const row = (page: Page) => page.getByTestId("download-row");

describe("installing inside the shell", () => {
  it("starts the backend install at once, follows its events, and adds the pack when it answers", async () => {
    const answer = gate<unknown>();
    const bridge = new FakeBridge({ mc_auth_cached: null, install_modpack: () => answer.promise });
    const { page } = await openBrowse(bridge);
    await installButton(page, "sky").click();
    await page.getByText("Install started", { exact: true }).waitFor();
    const call = await bridge.waitForCall("install_modpack");
    expect(call.args).toEqual({ slug: "sky-slug", jobId: expect.stringMatching(/^sky\.\d{13}$/) });
    const jobId = call.args.jobId as string;
    await expect.poll(() => installButton(page, "sky").getAttribute("data-status")).toBe("queued");

    await showTab(page, "downloads");
    expect(await row(page).getByTestId("job-badge").textContent()).toBe("Queued");
    expect(await page.getByTestId("topbar-downloads-badge").textContent()).toBe("1");
    const line = () => row(page).getByTestId("job-line").textContent();
    const bar = () => row(page).getByTestId("job-bar").getAttribute("style");

    await bridge.emit("install:progress", { jobId, phase: "resolving" });
    await expect.poll(line).toBe("Resolving · started Just now");
    expect(await row(page).getByTestId("job-badge").textContent()).toBe("Downloading");
    await bridge.emit("install:progress", { jobId, phase: "downloadingFiles", current: 3, total: 9, file_name: "mods/a.jar", progress: 0.5 });
    await expect.poll(line).toBe("Downloading mods 3/9 · started Just now");
    expect(await bar()).toContain("width: 51%");
    await bridge.emit("install:progress", { jobId, phase: "extractingOverrides", current: 0, total: 0 });
    await expect.poll(bar).toContain("width: 99%");
    // Another job's events change nothing here.
    await bridge.emit("install:progress", { jobId: "other.1", phase: "done" });
    await bridge.emit("install:progress", { jobId, phase: "done" });
    await expect.poll(() => row(page).getByTestId("job-badge").textContent()).toBe("Installed");
    // What the page knows, and no byte figure it never measured.
    expect(await line()).toBe("done Just now");

    // The job shows Installed a moment before the answer brings the pack into the library.
    await showTab(page, "modpacks");
    await page.getByText("No modpacks installed yet").waitFor();
    answer.resolve({ jobId, instancePath: "/data/instances/Sky Factory", packName: "Sky Factory (from its index)", modsInstalled: 9, overridesExtracted: 0, loader: "fabric 0.16.9", minecraftVersion: "1.20.1" });
    await page.getByTestId("pack-card").waitFor();
    expect(await page.getByTestId("pack-card").textContent()).toContain("Sky Factory (from its index)");
    // The backend measures no folder: no size on the card and no total, never "0 B".
    expect(await page.getByTestId("view-line").textContent()).toBe("1 installed");
    expect(await page.getByTestId("pack-facts").textContent()).not.toMatch(BYTE_FIGURE);
    const stored = JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.library")))!);
    expect(stored.installed[0]).toMatchObject({ id: "sky", instancePath: "/data/instances/Sky Factory", loader: "fabric 0.16.9", minecraftVersion: "1.20.1", sizeBytes: 0 });
  });

  it("installs a Browse hit that came without its slug by its project id; a Discover row without one says why it cannot", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, install_modpack: () => new Promise(() => undefined) });
    const slugless = (id: string, title: string) => modrinthHit(id, { title, slug: "" });
    const { page } = await openBrowse(bridge, [slugless("AbCd1234", "Slugless One"), slugless("EfGh5678", "Slugless Two")]);
    await installButton(page, "AbCd1234").click();
    await page.getByText("Install started", { exact: true }).waitFor();
    const call = await bridge.waitForCall("install_modpack");
    expect(call.args).toEqual({ slug: "AbCd1234", jobId: expect.stringMatching(/^AbCd1234\.\d{13}$/) });
    await expect.poll(() => installButton(page, "AbCd1234").getAttribute("data-status")).toBe("queued");

    // Discover installs a row by its slug alone: without one its button is off and says why.
    await showTab(page, "discover");
    const rowInstall = page.getByRole("region", { name: "Popular Modpacks" }).locator('[data-project="EfGh5678"] button[data-status]');
    await rowInstall.waitFor();
    expect(await rowInstall.getAttribute("aria-disabled")).toBe("true");
    expect(await rowInstall.getAttribute("title")).toBe("Can't install: Modrinth sent this result without its slug.");
    await rowInstall.click({ force: true });
    expect(bridge.callsOf("install_modpack")).toHaveLength(1);
  });

  it("cancelling asks first, tells the backend and forgets the job; failures show on the job", async () => {
    const answers = new Map<string, ReturnType<typeof gate<unknown>>>();
    const bridge = new FakeBridge({ mc_auth_cached: null, cancel_install: null });
    bridge.answer("install_modpack", (args: Record<string, unknown>) => {
      const answer = gate<unknown>();
      answers.set(String(args.slug), answer);
      return answer.promise;
    });
    const { page } = await openBrowse(bridge);
    await installButton(page, "sky").click();
    await installButton(page, "vault").click();
    await expect.poll(() => answers.size).toBe(2);
    await showTab(page, "downloads");
    expect(await page.getByTestId("view-line").textContent()).toBe("2 active · 0 finished");

    const vaultRow = row(page).filter({ hasText: "Vault Hunters" });
    const dialog = page.getByRole("dialog");
    await vaultRow.getByRole("button", { name: "Cancel" }).click();
    expect(await dialog.textContent()).toContain("Cancel this download?");
    expect(await dialog.textContent()).toContain("Stop downloading Vault Hunters?");
    await dialog.getByRole("button", { name: "Stop download" }).click();
    await page.getByText("Download cancelled", { exact: true }).waitFor();
    const cancelled = (await bridge.waitForCall("cancel_install")).args.jobId as string;
    expect(cancelled).toMatch(/^vault\./);
    await expect.poll(() => row(page).count()).toBe(1);
    // The backend's own ending of the cancelled job arrives later and changes nothing.
    await bridge.emit("install:progress", { jobId: cancelled, phase: "cancelled" });
    answers.get("vault-slug")!.reject(new BridgeRefusal("cancelled"));
    // The other install fails with the backend's text.
    answers.get("sky-slug")!.reject(new BridgeRefusal("modrinth version: HTTP 404"));
    await expect.poll(() => row(page).getByTestId("job-line").textContent()).toBe("modrinth version: HTTP 404");
    expect(await row(page).getByTestId("job-badge").textContent()).toBe("Failed");
    expect(await row(page).count()).toBe(1);
  });

  it("an install that ends while its cancel question is open is reported as it ended", async () => {
    const answer = gate<unknown>();
    const bridge = new FakeBridge({ mc_auth_cached: null, cancel_install: null, install_modpack: () => answer.promise });
    const { page } = await openBrowse(bridge);
    await installButton(page, "sky").click();
    const jobId = (await bridge.waitForCall("install_modpack")).args.jobId as string;
    await showTab(page, "downloads");
    await row(page).getByRole("button", { name: "Cancel" }).click();
    const dialog = page.getByRole("dialog");
    await dialog.waitFor();

    await bridge.emit("install:progress", { jobId, phase: "done" });
    answer.resolve({ jobId, instancePath: "/data/instances/Sky Factory", packName: "Sky Factory", modsInstalled: 1, overridesExtracted: 0, loader: null, minecraftVersion: "1.20.1" });
    await expect.poll(() => page.getByTestId("badge-modpacks").textContent()).toBe("1");
    await dialog.getByRole("button", { name: "Stop download" }).click();
    await page.getByText("Already installed", { exact: true }).waitFor();
    expect(await page.getByText("Download cancelled", { exact: true }).count()).toBe(0);
    expect(bridge.callsOf("cancel_install")).toEqual([]);
    expect(await row(page).getByTestId("job-badge").textContent()).toBe("Installed");
    await showTab(page, "modpacks");
    expect(await page.getByTestId("pack-card").textContent()).toContain("Sky Factory");
  });
});

describe("installing outside the shell", () => {
  it("simulates the install and adds the pack without a made-up size", async () => {
    const { page } = await openBrowse();
    await installButton(page, "sky").click();
    await showTab(page, "downloads");
    await expect.poll(() => row(page).getByTestId("job-badge").textContent(), { timeout: 15_000 }).toBe("Installed");
    await showTab(page, "modpacks");
    const card = page.getByTestId("pack-card");
    await card.waitFor();
    expect(await card.getByTestId("pack-facts").textContent()).not.toMatch(BYTE_FIGURE);
    await card.getByRole("button", { name: "Play" }).click();
    await page.getByText("Web preview", { exact: true }).waitFor();
  });
});

describe("a Browse hit that came without its slug", () => {
  const ID = "AbCd1234";
  const slugless = modrinthHit(ID, { title: "Long Story Pack", slug: "" });
  // Modrinth finds the project by its id and by its slug alike.
  function modrinthKnowingTheSlug() {
    const modrinth = new FakeModrinth();
    modrinth.project = (ref) => (ref === ID || ref === "long-story" ? { body: modrinthProject("long-story", { id: ID, title: "Long Story Pack" }) } : { status: 404 });
    // Browse (24 a page) lists it without the slug; Discover's sections with it.
    modrinth.search = (request) => ({ body: { hits: [request.limit === 24 ? slugless : modrinthHit(ID, { title: "Long Story Pack", slug: "long-story" })] } });
    return modrinth;
  }
  const drawer = (page: Page) => page.getByRole("dialog", { name: "Modrinth project" });

  it("opens its project in the drawer by the id, from its title and from the card", async () => {
    const modrinth = modrinthKnowingTheSlug();
    const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) } });
    await modrinth.attach(session);
    const { page } = session;
    await showTab(page, "browse");
    const title = page.getByRole("button", { name: "Long Story Pack" });
    await title.focus();
    await page.keyboard.press("Enter");
    await drawer(page).getByText("long-story description").waitFor();
    expect(modrinth.paths).toContain(`/project/${ID}`);
    await page.keyboard.press("Escape");
    await drawer(page).waitFor({ state: "detached" });
    await page.locator(`[data-project="${ID}"]`).getByText("123.5K").click();
    await drawer(page).getByText("long-story description").waitFor();
  });

  it("installs by the id, keeps the slug Modrinth gives, and is the same pack wherever it is opened", async () => {
    const modrinth = modrinthKnowingTheSlug();
    const bridge = new FakeBridge({ mc_auth_cached: null });
    bridge.answer("install_modpack", async (args: Record<string, unknown>) => {
      const jobId = String(args.jobId);
      await bridge.emit("install:progress", { jobId, phase: "done" });
      return { jobId, instancePath: "/data/instances/Long Story Pack (long-story)", packName: "Long Story Pack", modsInstalled: 3, overridesExtracted: 0, loader: null, minecraftVersion: "1.20.1" };
    });
    const session = await harness.open({ bridge, storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) } });
    await modrinth.attach(session);
    const { page } = session;
    await showTab(page, "browse");
    await installButton(page, ID).click();
    expect((await bridge.waitForCall("install_modpack")).args.slug).toBe(ID);
    await expect.poll(() => installButton(page, ID).getAttribute("data-status")).toBe("installed");
    const storedSlug = async () => JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.library")))!).installed[0]?.slug;
    await expect.poll(storedSlug).toBe("long-story");

    // My Modpacks opens its Modrinth page by the slug.
    await showTab(page, "modpacks");
    await page.getByTestId("pack-card").getByRole("button", { name: "Open on Modrinth" }).click();
    const opened = await bridge.waitForCall("plugin:opener|open_url");
    expect(opened.args.url).toBe(outsideAddress("modrinthSiteBase", "/modpack/long-story"));

    // Discover's tile opens the drawer by the slug: the pack is the one in the library.
    await showTab(page, "discover");
    await page.getByRole("region", { name: "Featured Modpacks" }).getByRole("button", { name: /Long Story Pack/ }).click();
    const install = drawer(page).locator("button[data-status]");
    await expect.poll(() => install.getAttribute("data-status"), { timeout: 15_000 }).toBe("installed");
  });

  it("stored by an earlier version under its id, is found by the drawer opened by its slug", async () => {
    const modrinth = modrinthKnowingTheSlug();
    const stored = { id: ID, slug: ID, name: "Long Story Pack", author: "", description: "", version: "1.0", iconUrl: null, installedAt: new Date().toISOString(), lastPlayedAt: null, sizeBytes: 0 };
    const session = await harness.open({
      storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }), "modpack.launcher.library": JSON.stringify({ installed: [stored], downloads: [] }) },
    });
    await modrinth.attach(session);
    const { page } = session;
    await showTab(page, "discover");
    await page.getByRole("region", { name: "Featured Modpacks" }).getByRole("button", { name: /Long Story Pack/ }).click();
    const install = drawer(page).locator("button[data-status]");
    await expect.poll(() => install.getAttribute("data-status"), { timeout: 15_000 }).toBe("installed");
    await install.click({ force: true });
    expect(await page.getByText("Already in library", { exact: true }).count()).toBe(0);
  });
});
