import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, usePageHarness } from "./harness";
import { LIBRARY_KEY, libraryStorage, storedJob, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

async function openTab(page: Page, tab: string) {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${tab}"]`).waitFor();
}

async function storedLibrary(page: Page) {
  return JSON.parse((await page.evaluate((key) => localStorage.getItem(key), LIBRARY_KEY))!);
}

const toast = (page: Page, title: string) => page.getByText(title, { exact: true });

describe("My Modpacks", () => {
  it("shows the library with its counts, finds packs by search and keeps the empty state for an empty library", async () => {
    const storage = libraryStorage(
      [storedPack("sky", { name: "Sky Factory", sizeBytes: 1536, lastPlayedAt: new Date().toISOString() }), storedPack("vault", { name: "Vault Hunters", author: "Iskall", description: "" })],
      [storedJob("other", { state: "done", progress: 1 })],
    );
    const { page, pageErrors } = await harness.open({ storage });
    await openTab(page, "modpacks");
    expect(await page.getByTestId("view-line").textContent()).toBe("2 installed · 1.5 KB total");
    expect(await page.locator('[data-nav="modpacks"]').textContent()).toContain("2");
    const cards = page.getByTestId("pack-card");
    expect(await cards.count()).toBe(2);
    expect(await cards.nth(0).getByTestId("pack-facts").textContent()).toBe("1.0.0 · 1.5 KB · Installed 2h ago · Played Just now");
    // An empty description shows a dash; a pack without an icon shows its initials.
    expect(await cards.nth(1).textContent()).toContain("—");
    expect(await cards.nth(1).textContent()).toContain("VH");
    expect(await page.getByText("Want to play Sky Factory with friends?").count()).toBe(1);

    const search = page.getByRole("searchbox", { name: "Search for modpacks" });
    await search.fill("  ISKALL ");
    await expect.poll(() => cards.count()).toBe(1);
    expect(await page.getByText("Want to play Vault Hunters with friends?").count()).toBe(1);
    await search.fill("nothing like it");
    await page.getByText("No matches").waitFor();
    await page.getByText("Try a different search term.").waitFor();
    expect(pageErrors).toEqual([]);
  });

  it("asks before removing a pack, keeps it on cancel, and shows the empty state with the search still set", async () => {
    const { page } = await harness.open({ storage: libraryStorage([storedPack("sky", { name: "Sky Factory" })], [storedJob("q", { state: "queued" })]) });
    await openTab(page, "installed");
    const dialog = page.getByRole("dialog");
    const remove = page.getByTestId("pack-card").getByRole("button", { name: "Remove" });
    await remove.click();
    expect(await dialog.textContent()).toContain("Remove Sky Factory?");
    expect(await dialog.textContent()).toContain("This removes the pack from your library. You can reinstall it any time from Browse.");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    expect(await page.getByTestId("pack-card").count()).toBe(1);

    await remove.click();
    await dialog.getByRole("button", { name: "Remove" }).click();
    await toast(page, "Removed").waitFor();
    await page.getByRole("searchbox", { name: "Search for modpacks" }).fill("sky");
    const empty = page.getByTestId("empty-state");
    await empty.waitFor();
    // The stored queued job was interrupted by the reload, so nothing is still downloading.
    expect(await empty.textContent()).toBe(
      "No modpacks installed yetPick a pack from Browse or Discover and hit Install. Your library will live here.Browse modpacks",
    );
    expect((await storedLibrary(page)).installed).toEqual([]);
    await empty.getByRole("button", { name: "Browse modpacks" }).click();
    await page.locator('[data-testid="tab-view"][data-tab="browse"]').waitFor();
  });

  it("outside the shell Play only marks the pack played and says it is a preview", async () => {
    const { page, bridge } = await harness.open({ storage: libraryStorage([storedPack("sky")]) });
    expect(bridge).toBeNull();
    await openTab(page, "modpacks");
    await page.getByRole("button", { name: "Play", exact: true }).click();
    await toast(page, "Web preview").waitFor();
    await page.getByText("Launch only works in the desktop app.").waitFor();
    await expect.poll(async () => (await storedLibrary(page)).installed[0].lastPlayedAt).not.toBeNull();
    expect(await page.getByTestId("game-console").count()).toBe(0);
  });

  it("opens the pack's Modrinth page and the hosting page through the link opener", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("sky", { slug: "sky factory" })]) });
    await openTab(page, "modpacks");
    await page.getByRole("button", { name: "Open on Modrinth" }).click();
    await page.getByRole("button", { name: "Host a server" }).click();
    await expect.poll(() => bridge.callsOf("plugin:opener|open_url").length).toBe(2);
    const [modrinth, hosting] = bridge.callsOf("plugin:opener|open_url").map((call) => String(call.args.url));
    expect(modrinth).toMatch(/\/modpack\/sky%20factory$/);
    expect(hosting).toMatch(/\/minecraft-modpack-hosting$/);
  });
});

describe("Downloads", () => {
  it("shows active and finished jobs; a reload leaves running jobs failed with their last phase", async () => {
    const storage = libraryStorage(
      [],
      [
        storedJob("run", { name: "Running Pack", phaseLabel: "Downloading mods 3/9" }),
        storedJob("ok", { name: "Done Pack", state: "done", progress: 1, finishedAt: new Date().toISOString() }),
        storedJob("bad", { name: "Broken Pack", state: "error", progress: 0.1, error: "download pack: HTTP 404" }),
      ],
    );
    const bridge = new FakeBridge({ mc_auth_cached: null, cancel_install: null });
    const { page } = await harness.open({ bridge, storage });
    await openTab(page, "downloads");
    expect(await page.getByTestId("view-line").textContent()).toBe("0 active · 3 finished");
    const history = page.getByRole("region", { name: "History" });
    expect(await page.getByRole("region", { name: "Active" }).count()).toBe(0);
    const rows = history.getByTestId("download-row");
    expect(await rows.getByTestId("job-badge").allTextContents()).toEqual(["Failed", "Installed", "Failed"]);
    expect(await rows.getByTestId("job-line").allTextContents()).toEqual([
      "Downloading mods 3/9 · Interrupted",
      // The stored jobs hold a size from an earlier version; no row shows one.
      "done Just now",
      "download pack: HTTP 404",
    ]);
    expect(await rows.nth(0).getByTestId("job-bar").getAttribute("style")).toContain("width: 50%");

    // A finished job goes without a question, and the backend still hears of it.
    await rows.nth(1).getByRole("button", { name: "Remove" }).click();
    await bridge.waitForCall("cancel_install", (args) => args.jobId === "ok.1765880000000");
    expect(await page.getByRole("dialog").count()).toBe(0);
    await expect.poll(() => rows.count()).toBe(2);

    await page.getByRole("button", { name: "Clear finished" }).click();
    await page.getByText("No downloads yet").waitFor();
    expect((await storedLibrary(page)).downloads).toEqual([]);
  });
});

describe("what the library cannot know", () => {
  it("shows initials for an icon that cannot be loaded and no size for a pack never measured", async () => {
    // Outside addresses are refused, as when the icon host cannot be reached.
    const icon = "https://cdn.modrinth.com/data/sky/icon.png";
    const storage = libraryStorage(
      [storedPack("sky", { name: "Sky Factory", iconUrl: icon, sizeBytes: 0, instancePath: "/data/instances/Sky Factory" }), storedPack("vault", { name: "Vault Hunters", sizeBytes: 0 })],
      [storedJob("sky", { name: "Sky Factory", iconUrl: icon, state: "error", error: "download pack: HTTP 404" })],
    );
    const { page, blocked } = await harness.open({ storage });
    await openTab(page, "modpacks");
    expect(await page.getByTestId("view-line").textContent()).toBe("2 installed");
    const card = page.getByTestId("pack-card").first();
    await card.getByTestId("pack-initials").waitFor();
    expect(await card.getByTestId("pack-initials").innerText()).toBe("SF");
    expect(await card.locator("img").count()).toBe(0);
    expect(await page.getByTestId("pack-facts").allTextContents()).toEqual(["1.0.0 · Installed 2h ago", "1.0.0 · Installed 2h ago"]);

    await openTab(page, "downloads");
    const row = page.getByTestId("download-row");
    await row.getByTestId("pack-initials").waitFor();
    expect(await row.getByTestId("pack-initials").innerText()).toBe("SF");
    expect(await row.locator("img").count()).toBe(0);
    expect(blocked).toContain(icon);
  });
});

describe("News", () => {
  it("shows the placeholder with its button to the web panel", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const { page } = await harness.open({ bridge });
    await openTab(page, "news");
    const panel = page.getByTestId("placeholder-panel");
    expect(await panel.textContent()).toContain(
      "Patch notes and Tarnwicking status updates will surface here. For now, the Discover sidebar pulls Modrinth's freshest releases.",
    );
    await panel.getByRole("button", { name: "Open web panel" }).click();
    const call = await bridge.waitForCall("plugin:opener|open_url");
    expect(String(call.args.url)).toMatch(/\/servers$/);
  });
});

describe("My Modpacks under a search typed elsewhere", () => {
  it("says the list is filtered by the top bar's search and clears it there", async () => {
    const { page } = await harness.open({ storage: libraryStorage([storedPack("sky", { name: "Sky Factory" }), storedPack("vault", { name: "Vault Hunters" })]) });
    await openTab(page, "discover");
    const search = page.getByRole("searchbox", { name: "Search for modpacks" });
    await search.fill("create");
    await openTab(page, "modpacks");
    const notice = page.getByTestId("library-filter");
    await expect.poll(() => notice.textContent()).toBe("Filtered by the search “create”: 0 of 2 packs shown.Clear search");
    await page.getByText("No matches").waitFor();

    await search.fill("vault");
    await expect.poll(() => notice.textContent()).toBe("Filtered by the search “vault”: 1 of 2 packs shown.Clear search");
    await notice.getByRole("button", { name: "Clear search" }).click();
    await notice.waitFor({ state: "detached" });
    expect(await search.inputValue()).toBe("");
    expect(await page.getByTestId("pack-card").count()).toBe(2);
    // The focus goes on to the list the button showed, not back to the page.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Sky Factory");
  });
});
