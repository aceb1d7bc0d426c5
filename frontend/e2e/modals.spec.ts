import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, usePageHarness } from "./harness";
import { card, openTab, server, signedIn } from "./hostingFake";
import { libraryStorage, storedPack } from "./libraryFixtures";
import { FakeModrinth, modrinthHit } from "./modrinthFake";

const harness = usePageHarness();

const ACCEPTED_TERMS = { "modpack.launcher.prefs": JSON.stringify({ editorTosAcceptedAt: 1_765_000_000 }) };
const INSTANCE = "/home/u/.local/share/tarnwick/instances/Sky (fabric)";
const SKY = storedPack("sky", { name: "Sky", instancePath: INSTANCE, loader: "fabric 0.16.9", minecraftVersion: "1.21.4" });

/** The names of the buttons a screen reader finds in the page (what inert hides is not among them). */
async function accessibleButtons(page: Page): Promise<string[]> {
  const cdp = await page.context().newCDPSession(page);
  const { nodes } = (await cdp.send("Accessibility.getFullAXTree")) as { nodes: { ignored: boolean; role?: { value: string }; name?: { value: string } }[] };
  await cdp.detach();
  return nodes.filter((node) => !node.ignored && node.role?.value === "button").map((node) => node.name?.value ?? "");
}

const focusInside = (element: Locator) => element.evaluate((box) => box.contains(document.activeElement));
const hasFocus = (element: Locator) => element.evaluate((control) => control === document.activeElement);
const focusedLayer = (page: Page) => page.evaluate(() => document.activeElement?.closest("[data-layer]")?.getAttribute("data-layer") ?? null);

type Opened = { page: Page; opener: Locator; dialog: Locator; initialFocus?: Locator; close(): Promise<void> };

// Each modal as a player meets it: opened from its control with the keyboard, then closed.
const MODALS: { name: string; escape: "closes" | "is ignored"; open(): Promise<Opened> }[] = [
  {
    name: "the project drawer",
    escape: "closes",
    async open() {
      const session = await harness.open({ storage: libraryStorage([SKY]) });
      await new FakeModrinth().attach(session);
      const { page } = session;
      await openTab(page, "modpacks");
      const opener = page.getByTestId("pack-card").getByRole("button", { name: "Sky", exact: true });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Modrinth project" });
      await dialog.getByText("sky-slug description").waitFor();
      return { page, opener, dialog, close: () => dialog.getByRole("button", { name: "Close" }).click() };
    },
  },
  {
    name: "the repair agent drawer",
    escape: "is ignored",
    async open() {
      const { page } = await signedIn(harness, [server("pack/main", "online", { name: "Friends SMP" })]);
      await openTab(page, "servers");
      const opener = card(page, "Friends SMP").getByRole("button", { name: "Fix agent" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Modpack fix agent" });
      await dialog.waitFor();
      return { page, opener, dialog, close: () => dialog.getByRole("button", { name: "Close" }).click() };
    },
  },
  {
    name: "the Minecraft link dialog",
    escape: "is ignored",
    async open() {
      const bridge = new FakeBridge({
        mc_auth_cached: null,
        mc_auth_begin: { deviceCode: "d", userCode: "ABCD-EFGH", verificationUri: "https://login.example.test/device", expiresIn: 900, interval: 5 },
        mc_auth_poll: { status: "pending" },
      });
      const { page } = await harness.open({ bridge });
      await openTab(page, "profile");
      const opener = page.getByRole("button", { name: "Link account" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Link your Microsoft account" });
      await dialog.getByTestId("user-code").waitFor();
      return { page, opener, dialog, close: () => dialog.getByRole("button", { name: "Cancel" }).click() };
    },
  },
  {
    name: "the editor's terms",
    escape: "closes",
    async open() {
      const { page } = await harness.open();
      const opener = page.locator('[data-nav="editor"]');
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "You're responsible for respecting upstream licenses" });
      await dialog.waitFor();
      return { page, opener, dialog, close: () => dialog.getByRole("button", { name: "Cancel" }).click() };
    },
  },
  {
    name: "the create dialog",
    escape: "closes",
    async open() {
      const { page } = await harness.open({ bridge: new FakeBridge(), storage: ACCEPTED_TERMS });
      await openTab(page, "editor");
      const opener = page.getByTestId("editor-action").filter({ hasText: "New vanilla pack" }).getByRole("button", { name: "Create instance" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Create a vanilla Minecraft pack" });
      await dialog.waitFor();
      return { page, opener, dialog, close: () => dialog.getByRole("button", { name: "Cancel" }).click() };
    },
  },
  {
    name: "the add-mod dialog",
    escape: "closes",
    async open() {
      const bridge = new FakeBridge({ read_instance_manifest: { instancePath: INSTANCE, packName: "Sky", minecraft: "1.21.4", loader: "fabric 0.16.9", hasManifest: true, mods: [] } });
      const session = await harness.open({ bridge, storage: { ...ACCEPTED_TERMS, ...libraryStorage([SKY]) } });
      await new FakeModrinth().attach(session);
      const { page } = session;
      await openTab(page, "editor");
      await page.getByTestId("editor-pack").filter({ hasText: "Sky" }).click();
      const opener = page.getByRole("button", { name: "Add mod" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Mods for fabric 0.16.9 · 1.21.4" });
      await dialog.waitFor();
      return { page, opener, dialog, initialFocus: dialog.getByPlaceholder("Search Modrinth mods"), close: () => dialog.getByRole("button", { name: "Close" }).click() };
    },
  },
  {
    name: "the confirm question",
    escape: "closes",
    async open() {
      const { page } = await harness.open({ storage: libraryStorage([SKY]) });
      await openTab(page, "modpacks");
      const opener = page.getByTestId("pack-card").getByRole("button", { name: "Remove" });
      await opener.focus();
      await page.keyboard.press("Enter");
      const dialog = page.getByRole("dialog", { name: "Remove Sky?" });
      await dialog.waitFor();
      return { page, opener, dialog, initialFocus: dialog.getByRole("button", { name: "Remove" }), close: () => dialog.getByRole("button", { name: "Cancel" }).click() };
    },
  },
];

describe("a modal that holds the keyboard", () => {
  it.each(MODALS)("$name takes the focus, keeps Tab inside, hides the page behind, and gives the focus back", async ({ open, escape }) => {
    const { page, opener, dialog, initialFocus, close } = await open();
    expect(await focusInside(dialog)).toBe(true);
    if (initialFocus) expect(await hasFocus(initialFocus)).toBe(true);
    for (const key of ["Tab", "Shift+Tab"]) {
      for (let press = 0; press < 12; press++) {
        await page.keyboard.press(key);
        expect(await focusInside(dialog), `${key} ${press + 1}`).toBe(true);
      }
    }
    // The frame behind is out of a screen reader's reach too; the modal's own controls are not.
    const buttons = await accessibleButtons(page);
    expect(buttons.length).toBeGreaterThan(0);
    expect(buttons).not.toContain("Settings");
    expect(await page.getByTestId("sidebar").evaluate((sidebar) => sidebar.closest("[inert]") !== null)).toBe(true);

    await page.keyboard.press("Escape");
    if (escape === "closes") {
      await dialog.waitFor({ state: "detached" });
    } else {
      expect(await dialog.count()).toBe(1);
      await close();
      await dialog.waitFor({ state: "detached" });
    }
    await expect.poll(() => hasFocus(opener)).toBe(true);
    expect(await accessibleButtons(page)).toContain("Settings");
  });

  it("leaves a toast over the drawer live and keeps the console under it inert", async () => {
    const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: null });
    const session = await harness.open({ bridge, storage: libraryStorage([SKY]) });
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("new")] } });
    await modrinth.attach(session);
    const { page } = session;
    await openTab(page, "modpacks");
    await page.getByTestId("pack-card").getByRole("button", { name: "Play" }).click();
    const consolePanel = page.getByTestId("game-console");
    await consolePanel.waitFor();
    await openTab(page, "browse");
    await page.locator('[data-project="new"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByRole("button", { name: "Install pack" }).click();
    const toast = page.getByTestId("toast").filter({ hasText: "Install started" });
    await toast.waitFor();

    expect(await consolePanel.evaluate((element) => element.closest("[inert]") !== null)).toBe(true);
    expect(await toast.evaluate((element) => element.closest("[inert]") !== null)).toBe(false);
    // Tab goes round the drawer and the toasts above it, never into what lies under the drawer.
    const layers = new Set<string | null>();
    for (let press = 0; press < 16; press++) {
      await page.keyboard.press("Tab");
      layers.add(await focusedLayer(page));
    }
    expect([...layers].every((layer) => layer === "project-drawer" || layer === "toasts")).toBe(true);
  });

  it("leaves a toast live under a dialog: it tells the outcome of what was done in the dialog", async () => {
    const bridge = new FakeBridge({
      read_instance_manifest: { instancePath: INSTANCE, packName: "Sky", minecraft: "1.21.4", loader: "fabric 0.16.9", hasManifest: true, mods: [] },
      add_mod_to_instance: { instancePath: INSTANCE, action: "added", modPath: "mods/lithium.jar", fileName: "lithium.jar", sizeBytes: 10 },
    });
    const session = await harness.open({ bridge, storage: { ...ACCEPTED_TERMS, ...libraryStorage([SKY]) } });
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("lithium", { title: "Lithium" })] } });
    await modrinth.attach(session);
    const { page } = session;
    await openTab(page, "editor");
    await page.getByTestId("editor-pack").filter({ hasText: "Sky" }).click();
    await page.getByRole("button", { name: "Add mod" }).click();
    const dialog = page.getByRole("dialog", { name: "Mods for fabric 0.16.9 · 1.21.4" });
    await dialog.getByTestId("mod-hit").getByRole("button", { name: "Add" }).click();
    const toast = page.getByTestId("toast").filter({ hasText: "Mod added" });
    await toast.waitFor();
    expect(await toast.evaluate((element) => element.closest("[inert]") !== null)).toBe(false);
    expect(await page.getByTestId("sidebar").evaluate((sidebar) => sidebar.closest("[inert]") !== null)).toBe(true);
    const buttons = await accessibleButtons(page);
    expect(buttons).toContain("Dismiss");
    expect(buttons).not.toContain("Settings");
  });
});

describe("the confirm question", () => {
  it("keeps the keys on its two buttons: the tab behind never hears them, and Escape answers Cancel from either", async () => {
    const { page } = await harness.open({ storage: libraryStorage([SKY]) });
    await openTab(page, "modpacks");
    const remove = page.getByTestId("pack-card").getByRole("button", { name: "Remove" });
    const dialog = page.getByRole("dialog", { name: "Remove Sky?" });
    const activeTab = () => page.locator('[data-testid="tab-view"]').getAttribute("data-tab");
    for (const [keys, focusedLabel] of [
      [["Tab"], "Cancel"],
      [["Shift+Tab"], "Cancel"],
      [["Shift+Tab", "Shift+Tab"], "Remove"],
      [["Tab", "Tab"], "Remove"],
    ] as const) {
      await remove.focus();
      await page.keyboard.press("Enter");
      await dialog.waitFor();
      for (const key of keys) await page.keyboard.press(key);
      expect(await hasFocus(dialog.getByRole("button", { name: focusedLabel })), keys.join(" ")).toBe(true);
      await page.keyboard.press("Escape");
      await dialog.waitFor({ state: "detached" });
      await expect.poll(() => hasFocus(remove)).toBe(true);
    }
    // Enter after a Tab answers the question (its Cancel), and nothing behind it.
    await page.keyboard.press("Enter");
    await dialog.waitFor();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await dialog.waitFor({ state: "detached" });
    expect(await activeTab()).toBe("modpacks");
    expect(await page.getByTestId("pack-card").count()).toBe(1);
  });
});
