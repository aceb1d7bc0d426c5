import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, outsideAddress, receivesPress, usePageHarness } from "./harness";
import { LIBRARY_KEY, libraryStorage, storedJob, storedPack } from "./libraryFixtures";
import { FakeModrinth, modrinthHit, type SearchRequest } from "./modrinthFake";

const harness = usePageHarness();

describe("the frame outside the shell", () => {
  it("starts with its tabs, no window buttons, and opens a tab from the sidebar", async () => {
    const { page, pageErrors, blocked } = await harness.open();
    await page.getByTestId("sidebar").waitFor();
    for (const name of ["Minimize", "Maximize", "Close"]) expect(await page.getByRole("button", { name, exact: true }).count()).toBe(0);
    await page.locator('[data-nav="servers"]').click();
    await page.locator('[data-testid="tab-view"][data-tab="servers"]').getByTestId("servers-tab").waitFor();
    expect(pageErrors).toEqual([]);
    // Only the avatar image and the catalogue's Modrinth searches may have tried to leave the machine;
    // the drawn head stands in for the avatar.
    expect(blocked.every((url) => url.includes("/avatar/") || url.startsWith(`${outsideAddress("modrinthApiBase")}/`))).toBe(true);
    // "preview-user" loses its "-": the avatar service knows only letters, digits and "_".
    expect(blocked).toContain(outsideAddress("avatarBase", "/avatar/previewuser/32"));
    await page.getByTestId("avatar-fallback").waitFor();
  });
});

describe("the frame inside the shell", () => {
  it("shows the window buttons and sends each to the window named main", async () => {
    const bridge = new FakeBridge();
    const { page } = await harness.open({ bridge });
    for (const name of ["Minimize", "Maximize", "Close"]) await page.getByRole("button", { name, exact: true }).click();
    expect(bridge.calls.filter((call) => call.cmd.startsWith("plugin:window|"))).toEqual([
      { cmd: "plugin:window|minimize", args: { label: "main" } },
      { cmd: "plugin:window|toggle_maximize", args: { label: "main" } },
      { cmd: "plugin:window|close", args: { label: "main" } },
    ]);
    // Outside links go to the desktop's handler, never into the launcher's own view.
    await page.getByRole("button", { name: "GitHub" }).click();
    await bridge.waitForCall("plugin:opener|open_url");
    expect(bridge.callsOf("plugin:opener|open_url")).toEqual([{ cmd: "plugin:opener|open_url", args: { url: outsideAddress("githubUrl") } }]);
    expect(page.context().pages()).toHaveLength(1);
  });
});

describe("the end of the page", () => {
  it("ends the backend subscriptions and the views when the web view leaves the page, not when it keeps it", async () => {
    const bridge = new FakeBridge();
    const { page, pageErrors } = await harness.open({ bridge });
    await page.getByTestId("frame").waitFor();
    const events = ["install:progress", "launch:line", "launch:lifecycle", "launch:install"];
    const counts = () => events.map((event) => bridge.listeners(event));
    await expect.poll(counts).toEqual([1, 1, 1, 1]);
    const leave = (persisted: boolean) => page.evaluate((kept) => window.dispatchEvent(new PageTransitionEvent("pagehide", { persisted: kept })), persisted);
    await leave(true);
    await page.getByTestId("frame").waitFor();
    expect(counts()).toEqual([1, 1, 1, 1]);
    await leave(false);
    await expect.poll(counts).toEqual([0, 0, 0, 0]);
    expect(await page.getByTestId("frame").count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});

describe("the confirm dialog and the keys", () => {
  it("answers with the keys and the backdrop: Escape and the backdrop decline, Enter on cancel declines, Enter confirms", async () => {
    // A library pack's removal is the question asked here.
    const { page } = await harness.open({ storage: { [LIBRARY_KEY]: JSON.stringify({ installed: [storedPack("a")], downloads: [] }) } });
    const dialog = page.getByRole("dialog");
    await page.locator('[data-nav="modpacks"]').click();
    const remove = page.getByTestId("pack-card").getByRole("button", { name: "Remove" });

    await remove.click();
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });

    await remove.click();
    await page.getByTestId("confirm-backdrop").click({ position: { x: 5, y: 5 } });
    await dialog.waitFor({ state: "detached" });

    await remove.click();
    await dialog.getByRole("button", { name: "Cancel" }).focus();
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    expect(await page.getByTestId("pack-card").count()).toBe(1);

    await remove.click();
    // The confirm button has the focus as the dialog opens.
    await expect.poll(() => page.evaluate(() => document.activeElement?.textContent)).toBe("Remove");
    await page.keyboard.press("Enter");
    await expect.poll(() => page.getByTestId("pack-card").count()).toBe(0);
  });

  it("Ctrl+K focuses and selects the search from another field; / is typed in a field, and Escape empties the search", async () => {
    const { page } = await harness.open();
    const search = page.getByRole("searchbox", { name: "Search for modpacks" });
    await search.fill("skyblock");
    await page.locator('[data-nav="discover"]').focus();
    await page.keyboard.press("/");
    await expect.poll(() => page.evaluate(() => (document.activeElement as HTMLInputElement).selectionEnd)).toBe(8);
    await page.keyboard.press("Escape");
    expect(await search.inputValue()).toBe("");

    await page.evaluate(() => {
      const other = document.createElement("input");
      other.id = "other";
      document.body.append(other);
    });
    await page.locator("#other").click();
    await page.keyboard.type("a/b");
    expect(await page.locator("#other").inputValue()).toBe("a/b");
    await search.fill("abc");
    await page.locator("#other").focus();
    await page.keyboard.press("Control+k");
    await expect.poll(() => page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Search for modpacks");
  });
});

const SMALL = { width: 1100, height: 720 };

const manyHits = (request: SearchRequest) => ({
  body: { hits: Array.from({ length: request.limit }, (_, n) => modrinthHit(`${request.index}${n}`)), offset: 0, limit: request.limit, total_hits: 100 },
});

/** Opens the page (on News, so the catalogue asks again once its fake is in place) with Modrinth answering every search. */
async function openWithCatalogue(options: Parameters<typeof harness.open>[0] = {}) {
  const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) }, ...options });
  const modrinth = new FakeModrinth();
  modrinth.search = manyHits;
  await modrinth.attach(session);
  return session;
}

async function showTab(page: Page, tab: string) {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${tab}"]`).waitFor();
}

const content = (page: Page) => page.getByTestId("content");

describe("what stands above the tab content", () => {
  it.each<[string, string, { width: number; height: number }, string, string]>([
    ["Account", "discover", { width: 1460, height: 920 }, "Featured Modpacks", "profile"],
    ["Preferences", "discover", SMALL, "Featured Modpacks", "settings"],
    ["Sign out", "discover", SMALL, "Featured Modpacks", "sign-in"],
    ["Account", "browse", SMALL, "downloads5 title", "profile"],
    ["Preferences", "browse", { width: 1460, height: 920 }, "downloads5 title", "settings"],
    ["Sign out", "browse", SMALL, "downloads5 title", "sign-in"],
  ])("the profile menu's %s is reached over %s at %o", async (entry, tab, viewport, loaded, where) => {
    const { page } = await openWithCatalogue({ viewport });
    await showTab(page, tab);
    await page.getByText(loaded, { exact: true }).first().waitFor();
    // Browse is scrolled so that its cards pass under the top bar and its menu.
    if (tab === "browse") await content(page).evaluate((element) => element.scrollTo({ top: 260 }));
    await page.getByTestId("profile-button").click();
    const item = page.getByRole("menuitem", { name: entry });
    await item.waitFor();
    await expect.poll(() => receivesPress(item)).toBe(true);
    await item.click();
    if (where === "sign-in") await page.getByRole("button", { name: "Sign in" }).waitFor();
    else await page.locator(`[data-testid="tab-view"][data-tab="${where}"]`).waitFor();
  });

  it("a toast's card is opaque under its tint, whatever its tone", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("old"), storedPack("gone")]) });
    await showTab(page, "modpacks");
    // A pack without an instance folder gives an error toast, a removal a success toast.
    await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
    await page.getByTestId("pack-card").nth(1).getByRole("button", { name: "Remove" }).click();
    await page.getByRole("dialog").getByRole("button", { name: "Remove" }).click();
    const toasts = page.getByTestId("toast");
    await expect.poll(() => toasts.evaluateAll((cards) => cards.map((card) => card.getAttribute("data-tone")).sort())).toEqual(["error", "success"]);
    const backgrounds = await toasts.evaluateAll((cards) => cards.map((card) => getComputedStyle(card).backgroundColor));
    for (const colour of backgrounds) expect(colour).toMatch(/^rgb\(\d+, \d+, \d+\)$/);
  });

  it("a toast stays while the pointer or the focus is on it, and its whole time again once they leave", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const { page } = await harness.open({ bridge, storage: libraryStorage([storedPack("old")]) });
    await showTab(page, "modpacks");
    // The page's clock runs on by itself (its motions need it) and jumps ahead with runFor; each
    // jump leaves more than a second of the toast's 5.5 s either way.
    await page.clock.install();
    // A pack without an instance folder gives an error toast.
    await page.getByTestId("pack-card").getByRole("button", { name: "Play" }).click();
    const toast = page.getByTestId("toast");
    await toast.waitFor();
    // A toast's leaving is an animation of the document's own timeline, started at the page
    // clock's time, which the jumps put far ahead: it is finished at once before each look, and
    // the page is given a moment to drop the card.
    const shown = async () => {
      await toast.evaluateAll((cards) => cards.forEach((card) => card.getAnimations().forEach((animation) => animation.finish())));
      await new Promise((resolve) => setTimeout(resolve, 300));
      return toast.count();
    };
    await page.clock.runFor(3_000);

    // The pointer rests on it: it stays far past its time.
    const box = (await toast.boundingBox())!;
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.clock.runFor(20_000);
    expect(await shown()).toBe(1);
    // Off it, the toast has its whole time again, not the 2.5 s it had left.
    await page.mouse.move(5, box.y + box.height + 200);
    await page.clock.runFor(4_000);
    expect(await shown()).toBe(1);

    // The focus on its button holds it too, until the focus leaves the toast.
    await toast.getByRole("button", { name: "Dismiss" }).focus();
    await page.clock.runFor(20_000);
    expect(await shown()).toBe(1);
    await page.getByRole("searchbox", { name: "Search for modpacks" }).focus();
    await page.clock.runFor(4_000);
    expect(await shown()).toBe(1);
    await page.clock.runFor(2_000);
    await expect.poll(shown).toBe(0);
  });

  it.each([
    ["discover", "settings"],
    ["settings", "browse"],
  ])("leaving %s at its bottom opens %s at its top", async (from, to) => {
    const { page } = await openWithCatalogue({ viewport: SMALL });
    await showTab(page, from);
    if (from === "discover") await page.getByText("Featured Modpacks", { exact: true }).waitFor();
    await content(page).evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    await expect.poll(() => content(page).evaluate((element) => element.scrollTop)).toBeGreaterThan(100);
    await showTab(page, to);
    if (to === "browse") await page.getByText("downloads5 title", { exact: true }).waitFor();
    // Both views are taller than the window, so an offset carried over would stay.
    expect(await content(page).evaluate((element) => element.scrollHeight - element.clientHeight)).toBeGreaterThan(100);
    expect(await content(page).evaluate((element) => element.scrollTop)).toBe(0);
  });
});

describe("the open console", () => {
  const INSTANCE = "/home/player/.local/share/Tarnwick Launcher/instances/Sky";
  const packs = Array.from({ length: 9 }, (_, n) => storedPack(`p${n}`, { instancePath: `${INSTANCE} ${n}` }));

  /** The control of the tab's view that lies lowest once its content is scrolled to the end. */
  async function lowestControl(page: Page): Promise<Locator> {
    await content(page).evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
    const controls = page.getByTestId("tab-view").locator("button, a[href], input, select");
    const bottoms = await controls.evaluateAll((elements) => elements.map((element) => element.getBoundingClientRect().bottom));
    return controls.nth(bottoms.indexOf(Math.max(...bottoms)));
  }

  it.each([
    ["modpacks", SMALL],
    ["servers", SMALL],
    ["settings", { width: 1460, height: 920 }],
  ])("leaves %s room to bring its last control above it at %o", async (tab, viewport) => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: null });
    const { page } = await harness.open({ bridge, viewport, storage: libraryStorage(packs) });
    await showTab(page, "modpacks");
    await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
    await page.getByTestId("game-console").waitFor();
    await showTab(page, tab);
    const sheetTop = () => page.getByTestId("game-console").evaluate((element) => element.getBoundingClientRect().top);
    // The sheet has slid in when its top stops moving.
    let top = await sheetTop();
    await expect.poll(async () => top === (top = await sheetTop())).toBe(true);
    const control = await lowestControl(page);
    await expect.poll(async () => (await control.boundingBox())!.y + (await control.boundingBox())!.height).toBeLessThanOrEqual(top);
    expect(await receivesPress(control)).toBe(true);

    // Closed, the console leaves no room behind.
    await page.getByTestId("game-console").getByRole("button", { name: "Close" }).click();
    await page.getByTestId("game-console").waitFor({ state: "detached" });
    expect(await page.getByTestId("console-room").count()).toBe(0);
  });
});

describe("a cut text", () => {
  const refusal = "download pack: HTTP status client error (404 Not Found) for url (https://cdn.modrinth.com/data/1KVo5zza/versions/lN6wCAVQ/All%20the%20Mods%209-0.3.2.mrpack)";
  const longName = "All the Mods 9: To the Sky, the Expert Edition with every optional addon";
  const createRefusal = "Instance folder already exists: /home/player/.local/share/Tarnwick Launcher/instances/Vanilla 1.21.4 (vanilla)";

  it.each<[string, (page: Page, bridge: FakeBridge) => Promise<Locator>, string]>([
    [
      "a download row's error",
      async (page) => {
        await showTab(page, "downloads");
        return page.getByTestId("job-line");
      },
      refusal,
    ],
    [
      "a one-line toast body",
      async (page) => {
        await showTab(page, "modpacks");
        await page.getByTestId("pack-card").getByRole("button", { name: "Remove" }).click();
        await page.getByRole("dialog").getByRole("button", { name: "Remove" }).click();
        return page.getByTestId("toast").getByTestId("toast-body");
      },
      longName,
    ],
    [
      "a server's address",
      async (page) => {
        await showTab(page, "servers");
        return page.getByRole("article", { name: "Better MC Server" }).getByText("better-mc.preview.invalid");
      },
      "better-mc.preview.invalid",
    ],
    [
      "the create dialog's failure toast",
      async (page, bridge) => {
        bridge.fail("create_vanilla_instance", createRefusal);
        await page.locator('[data-nav="editor"]').click();
        await page.getByRole("button", { name: "Create instance" }).first().click();
        await page.getByRole("dialog").getByRole("button", { name: "Create instance" }).click();
        return page.getByTestId("toast").filter({ hasText: "Create failed" }).getByTestId("toast-body");
      },
      createRefusal,
    ],
  ])("%s keeps its whole text as its tooltip and its description", async (_name, show, whole) => {
    const bridge = new FakeBridge({ mc_auth_cached: null });
    const storage = {
      ...libraryStorage([storedPack("atm", { name: longName })], [storedJob("sky", { state: "error", error: refusal })]),
      "modpack.launcher.prefs": JSON.stringify({ editorTosAcceptedAt: 1_765_000_000 }),
    };
    const { page } = await harness.open({ bridge, viewport: SMALL, storage });
    const text = await show(page, bridge);
    await text.waitFor();
    // It is cut at this width, and nothing else holds the rest.
    expect(await text.evaluate((element) => element.scrollWidth > element.clientWidth)).toBe(true);
    await expect.poll(() => text.getAttribute("title")).toBe(whole);
    expect(await text.getAttribute("aria-description")).toBe(whole);
  });

  it("a text that fits has no tooltip", async () => {
    const { page } = await harness.open({ storage: libraryStorage([], [storedJob("sky", { state: "error", error: "Cancelled" })]) });
    await showTab(page, "downloads");
    const line = page.getByTestId("job-line");
    await line.waitFor();
    expect(await line.getAttribute("title")).toBeNull();
    expect(await line.getAttribute("aria-description")).toBeNull();
  });
});

describe("typing in the top bar's search", () => {
  it("a key shows in the field by the end of its own event, and the views draw the text after it", async () => {
    const { page } = await harness.open({ storage: libraryStorage([storedPack("sky"), storedPack("vault")]) });
    await showTab(page, "modpacks");
    const cards = page.getByTestId("pack-card");
    expect(await cards.count()).toBe(2);
    // One key as the browser hands it over. What stands once its event and the work queued right
    // behind it are done is what the next frame paints: views that drew the text in there (My
    // Modpacks filtering its cards, Discover's hero and lists) would keep the key off the screen
    // until they were done, key after key.
    const atTheKey = await page.evaluate(async () => {
      const field = document.querySelector<HTMLInputElement>('[data-testid="top-bar"] input[type="search"]')!;
      field.focus();
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, "zzz");
      field.dispatchEvent(new Event("input", { bubbles: true }));
      for (let n = 0; n < 10; n++) await Promise.resolve();
      return { field: field.value, cards: document.querySelectorAll('[data-testid="pack-card"]').length };
    });
    expect(atTheKey).toEqual({ field: "zzz", cards: 2 });
    await page.getByText("No matches").waitFor();
    expect(await page.getByRole("searchbox", { name: "Search for modpacks" }).inputValue()).toBe("zzz");
  });
});

describe("the content area's scrollbar", () => {
  it("is the 8 px bar drawn from its own parts: no standard scrollbar property stands over them", async () => {
    const { page } = await harness.open();
    await showTab(page, "settings");
    // A standard scrollbar width set beside the bar's own parts wins over them, and in WebKitGTK
    // gives an overlay bar that keeps repainting the page while it shows. (Headless Chromium hides
    // its scrollbars, so the bar's width cannot be read here.)
    const bar = await content(page).evaluate((element) => ({
      overflows: element.scrollHeight > element.clientHeight,
      width: getComputedStyle(element).scrollbarWidth,
      colour: getComputedStyle(element).scrollbarColor,
    }));
    expect(bar).toEqual({ overflows: true, width: "auto", colour: "auto" });
  });
});
