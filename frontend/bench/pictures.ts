// Pictures of the page in headless Chromium at the window's two reference sizes, for a person to
// look at beside the real window's (the shell_window_pictures program): the splash (the page's
// script held back), the sign-in screen, Browse, Discover, Settings and Downloads (a failed job)
// after a tab switch in preview mode, the project drawer open over Browse and the editor's terms
// dialog, Discover and the project drawer with pictures that cannot be loaded (their stand-ins),
// My Modpacks with a pack, the game console open with lines and over the end of Servers, a linked
// player's game started offline (its toast), a linked player whose saved sign-in was refused (the
// toast, Profile and the top bar's menu saying to link again, the link dialog's Done and then the
// card's Unlink holding the focus after a link made from the keyboard), a Stop while the launch
// renews the sign-in (the pill stopped), a Browse card without its slug opened in the drawer, My
// Modpacks filtered by a search typed on Discover (and Discover after those keys), and Servers of a saved hosting session whose
// service cannot be reached; the shell's bridge faked, Modrinth's search answered in the browser.
// Each tab is taken twice: in the middle of the switch to it (the new view half faded in, its
// contents entering: VIEW-entering) and once it has settled. Browse, Discover, Servers, Settings
// and the console are taken again with a control reached by the keyboard, showing the focus ring
// (VIEW-focus), and Servers under the console once the keyboard has moved to its last button. The
// ring where it stands off a picture or a filled control, or on an outline button: a Browse card's
// heart over its banner picture (browse-heart-focus), the hero's arrow and current dot
// (discover-arrow-focus, discover-dot-focus) and Copy IP (servers-outline-focus); and the confirm
// question with the keyboard on its Cancel (confirm-focus). A launch played by the keyboard
// alone: the console with the keyboard on its first control (console-play-focus), on Close after
// Stop (console-stop-focus), and the pack's Play after Close (modpacks-play-focus); and the hero
// with the keyboard on its button past a beat of its timer (discover-hero-held-focus).
//
//   npx vite-node bench/pictures.ts -- FOLDER
//
// It writes FOLDER/chromium-<width>x<height>-<view>.png of the page built as the benchmarks build
// it (or TARNWICK_PAGE_DIST).
import { mkdirSync } from "node:fs";
import { join, resolve } from "node:path";
import type { Browser, BrowserContext, Locator, Page } from "playwright-core";
import { BridgeRefusal, fakeSeal, type FakeBridge } from "../e2e/harness/fakeBridge";
import { json, outsideAddress } from "../e2e/harness/routes";
import { PREVIEW_SESSION_STORAGE } from "../e2e/harness/storage";
import { linkedAccount, relinkLaunchAnswer } from "../e2e/accountFixtures";
import { libraryStorage, storedJob, storedPack } from "../e2e/libraryFixtures";
import { modrinthHit, modrinthProject, modrinthVersion } from "../e2e/modrinthFake";
import { pageWithFakeShell, withBuiltPage } from "./builtPage";

const SIZES = [
  { width: 1460, height: 920 },
  { width: 1100, height: 720 },
];
const TITLES = ["Stone Valley", "Skyward Isles", "Ember Forge", "Deep Roots", "Frost Line", "Copper Age", "Night Market", "Tidal Works"];
const HITS = TITLES.map((title, n) =>
  modrinthHit(`PACK${n}`, { title, description: `${title}, a modpack with a longer description that runs over more than one line of its card`, downloads: 123_456 * (n + 1) }),
);
const API = outsideAddress("modrinthApiBase");
const PROJECT = modrinthProject("stone-valley", {
  title: "Stone Valley",
  description: HITS[0].description,
  body: "# Stone Valley\n\nA quiet **survival** pack: new caves, villages worth the walk and a slower night.",
  source_url: "https://example.test/stone-valley",
  wiki_url: "https://example.test/stone-valley/wiki",
});
const VERSIONS = [modrinthVersion("v3", { version_number: "3.2.0" }), modrinthVersion("v2", { version_number: "3.1.0", version_type: "beta" })];

// Addresses of pictures on a host that cannot be reached: their stand-ins show.
const cdnPicture = (name: string) => `https://cdn.modrinth.com/data/PACK0/images/${name}.png`;
const GALLERY = [
  { url: cdnPicture("valley"), title: "The valley at dusk", featured: true },
  { url: cdnPicture("forge"), title: "Ember Forge's great hall", featured: false },
  { url: cdnPicture("untitled"), featured: false },
];
const BROKEN_ICON_HITS = HITS.map((hit, n) => ({ ...hit, icon_url: cdnPicture(`icon${n}`) }));
// Icons that load: a warm two-colour square each, answered in the browser.
const ICON_BASE = "https://cdn.modrinth.com/data/icons/";
const ICON_HITS = HITS.map((hit, n) => ({ ...hit, icon_url: `${ICON_BASE}${n}.svg` }));
const icon = (n: number) =>
  `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><defs><linearGradient id="g" x2="1" y2="1"><stop offset="0" stop-color="hsl(${(n * 37) % 360} 90% 70%)"/><stop offset="1" stop-color="hsl(${(n * 37 + 40) % 360} 95% 55%)"/></linearGradient></defs><rect width="64" height="64" fill="url(#g)"/></svg>`;

type Opened = { page: Page; context: BrowserContext; bridge: FakeBridge };

async function open(
  browser: Browser,
  origin: string,
  viewport: { width: number; height: number },
  storage: Record<string, string>,
  holdScript = false,
  answers: Parameters<typeof pageWithFakeShell>[2] = {},
  hits: unknown[] = HITS,
  project: unknown = PROJECT,
): Promise<Opened> {
  const context = await browser.newContext({ viewport, serviceWorkers: "block" });
  await context.route(
    (url) => url.origin !== origin,
    (route) => {
      const url = route.request().url();
      if (url.startsWith(`${API}/search`)) return json(route, { hits, offset: 0, limit: 20, total_hits: hits.length });
      const found = /\/project\/([^/]+)(\/version)?$/.exec(new URL(url).pathname);
      if (url.startsWith(API) && found) return json(route, found[2] ? VERSIONS : project);
      if (url.startsWith(ICON_BASE)) return route.fulfill({ contentType: "image/svg+xml", body: icon(Number.parseInt(url.slice(ICON_BASE.length), 10)) });
      return route.abort("internetdisconnected");
    },
  );
  // The splash stays while the page's script never arrives.
  if (holdScript) await context.route((url) => url.origin === origin && url.pathname.endsWith(".js"), () => undefined);
  const { page, bridge } = await pageWithFakeShell(context, storage, answers);
  await page.goto(origin + "/", { waitUntil: holdScript ? "commit" : "load" });
  return { page, context, bridge };
}

// Once the fonts are in and two frames have passed.
async function picture(page: Page, file: string): Promise<void> {
  await page.evaluate(() => document.fonts.ready.then(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))));
  await page.waitForTimeout(500);
  await page.screenshot({ path: file });
  console.log(file);
}

/**
 * Switches to `tab`: a picture half-way through its view's coming in, and one once it has
 * settled. Half-way, every animation of the page is held (they are all Web Animations) for the
 * picture, and let go after it.
 */
async function switchTo(page: Page, tab: string, name: (view: string) => string, settled: () => Promise<unknown>): Promise<void> {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.waitForFunction(
    (tab) => {
      const view = document.querySelector(`[data-testid=tab-view][data-tab="${tab}"]`);
      const opacity = view ? Number(getComputedStyle(view).opacity) : 0;
      if (opacity <= 0.3) return false;
      // Past half-way already (a frame came late): the picture shows it as it is.
      const held = opacity >= 0.8 ? [] : document.getAnimations().filter((animation) => animation.playState === "running");
      for (const animation of held) animation.pause();
      (window as unknown as { __held: Animation[] }).__held = held;
      return true;
    },
    tab,
    { polling: "raf" },
  );
  await page.screenshot({ path: name(`${tab}-entering`) });
  console.log(name(`${tab}-entering`));
  await page.evaluate(() => (window as unknown as { __held: Animation[] }).__held.forEach((animation) => animation.play()));
  await settled();
  await picture(page, name(tab));
}

/** The hero's text on its way out and on its way in, after a press of "Next slide". */
async function slideChange(page: Page, name: (view: string) => string): Promise<void> {
  const midway = (phase: "leaving" | "entering") =>
    page.waitForFunction(
      (phase) => {
        const text = document.querySelector<HTMLElement>("[data-slide]");
        if (!text) return false;
        const opacity = Number(getComputedStyle(text).opacity);
        const rise = new DOMMatrixReadOnly(getComputedStyle(text).transform).m42;
        return phase === "leaving" ? rise < 0 && opacity < 0.6 : rise > 0 && opacity > 0.3;
      },
      phase,
      { polling: "raf" },
    );
  await page.getByRole("button", { name: "Next slide" }).click();
  for (const phase of ["leaving", "entering"] as const) {
    await midway(phase);
    await page.screenshot({ path: name(`discover-slide-${phase}`) });
    console.log(name(`discover-slide-${phase}`));
  }
}

/** Switches to `tab` without a picture of the switch. */
async function showTab(page: Page, tab: string): Promise<void> {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid=tab-view][data-tab="${tab}"]`).waitFor();
}

/** Moves the keyboard to `control` as a person would, so that it shows where the keys go: focused, left with Tab and come back to. */
async function keyboardFocus(page: Page, control: Locator): Promise<void> {
  await control.focus();
  await page.keyboard.press("Tab");
  await page.keyboard.press("Shift+Tab");
}

/** A view with one of its controls reached with the keyboard, showing its ring (VIEW-focus). */
async function focusPicture(page: Page, tab: string, control: Locator, file: string): Promise<void> {
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid=tab-view][data-tab="${tab}"]`).waitFor();
  await control.waitFor();
  await page.waitForTimeout(1000);
  await keyboardFocus(page, control);
  await picture(page, file);
}

async function main() {
  const folder = resolve(process.argv.at(-1) ?? ".");
  mkdirSync(folder, { recursive: true });
  await withBuiltPage(async (browser, origin) => {
    for (const size of SIZES) {
      const name = (view: string) => join(folder, `chromium-${size.width}x${size.height}-${view}.png`);

      const splash = await open(browser, origin, size, {}, true);
      await splash.page.locator(".boot-splash").waitFor();
      await picture(splash.page, name("splash"));
      await splash.context.close();

      const signIn = await open(browser, origin, size, {});
      await signIn.page.getByTestId("preview-button").waitFor();
      await picture(signIn.page, name("sign-in"));
      await signIn.context.close();

      // Downloads shows a failed job whose error is longer than its row, and whose icon cannot be loaded.
      const failedJob = storedJob("atm9", {
        name: "All the Mods 9",
        iconUrl: "https://cdn.modrinth.com/data/atm9/icon.png",
        state: "error",
        error: "download pack: HTTP status client error (404 Not Found) for url (https://cdn.modrinth.com/data/1KVo5zza/versions/lN6wCAVQ/All%20the%20Mods%209-0.3.2.mrpack)",
      });
      const frame = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...libraryStorage([], [failedJob]) });
      for (const tab of ["browse", "discover", "settings", "downloads"]) {
        await switchTo(frame.page, tab, name, () => frame.page.waitForTimeout(1500));
        if (tab === "discover") await slideChange(frame.page, name);
        if (tab === "browse") {
          await frame.page.locator('[data-project="PACK0"]').click();
          await frame.page.getByRole("dialog", { name: "Modrinth project" }).getByRole("region", { name: "Recent versions" }).waitFor();
          await picture(frame.page, name("drawer"));
          await frame.page.keyboard.press("Escape");
          await frame.page.getByRole("dialog").waitFor({ state: "detached" });
        }
      }
      const { page } = frame;
      await focusPicture(page, "browse", page.locator('[data-project="PACK0"]').getByRole("button", { name: "Stone Valley", exact: true }), name("browse-focus"));
      await focusPicture(page, "discover", page.getByRole("region", { name: "Popular Modpacks" }).getByRole("button", { name: "Skyward Isles", exact: true }), name("discover-focus"));
      await focusPicture(page, "servers", page.getByTestId("active-server"), name("servers-focus"));
      await focusPicture(page, "settings", page.getByPlaceholder(/temurin/), name("settings-focus"));
      // The editor's terms, asked before the editor first opens.
      await frame.page.locator('[data-nav="editor"]').click();
      await frame.page.getByRole("dialog", { name: "You're responsible for respecting upstream licenses" }).waitFor();
      await picture(frame.page, name("editor-terms"));
      await frame.context.close();

      // Icons and gallery pictures that cannot be loaded: Discover and the project drawer show their stand-ins.
      const broken = await open(
        browser,
        origin,
        size,
        { ...PREVIEW_SESSION_STORAGE, "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) },
        false,
        {},
        BROKEN_ICON_HITS,
        modrinthProject("stone-valley", { title: "Stone Valley", icon_url: cdnPicture("icon"), gallery: GALLERY }),
      );
      await broken.page.locator('[data-nav="discover"]').click();
      await broken.page.getByRole("region", { name: "Fresh updates", exact: true }).getByRole("listitem").first().waitFor();
      await broken.page.waitForTimeout(1500);
      await picture(broken.page, name("discover-broken-pictures"));
      await broken.page.getByRole("region", { name: "Fresh updates", exact: true }).getByRole("button").first().click();
      await broken.page.getByRole("dialog", { name: "Modrinth project" }).getByText("The valley at dusk").waitFor();
      await broken.page.getByRole("dialog", { name: "Modrinth project" }).getByText("About", { exact: true }).scrollIntoViewIfNeeded();
      await picture(broken.page, name("drawer-broken-pictures"));
      await broken.context.close();

      const library = libraryStorage([storedPack("sky", { name: "Sky", instancePath: "/i/sky" })]);

      // The keyboard's ring over a picture, on filled controls and on an outline button; the confirm
      // question with the keyboard on its Cancel.
      const rings = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library }, false, {}, ICON_HITS);
      const ringPage = rings.page;
      await focusPicture(ringPage, "browse", ringPage.locator('[data-project="PACK0"]').getByRole("button", { name: "Favorite", exact: true }), name("browse-heart-focus"));
      await focusPicture(ringPage, "discover", ringPage.getByRole("button", { name: "Next slide" }), name("discover-arrow-focus"));
      await keyboardFocus(ringPage, ringPage.locator('[aria-label^="Slide "][aria-current="true"]'));
      await picture(ringPage, name("discover-dot-focus"));
      await focusPicture(ringPage, "servers", ringPage.getByRole("button", { name: "Copy IP" }).first(), name("servers-outline-focus"));
      await ringPage.locator('[data-nav="modpacks"]').click();
      await ringPage.getByTestId("pack-card").first().getByRole("button", { name: "Remove" }).click();
      await ringPage.getByRole("dialog", { name: "Remove Sky?" }).waitFor();
      await ringPage.keyboard.press("Tab");
      await picture(ringPage, name("confirm-focus"));
      await ringPage.keyboard.press("Escape");
      await rings.context.close();
      const game = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library });
      await switchTo(game.page, "modpacks", name, () => game.page.getByTestId("pack-card").first().waitFor());
      await game.page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      const call = await game.bridge.waitForCall("launch_instance", () => true, 30_000);
      const sessionId = (call.args.options as { sessionId: string }).sessionId;
      await game.page.getByTestId("game-console").waitFor();
      for (let n = 0; n < 60; n++) {
        const warning = n % 9 === 4;
        const second = String(n).padStart(2, "0");
        await game.bridge.emit("launch:line", {
          sessionId,
          kind: warning ? "stderr" : "stdout",
          line: warning
            ? `[12:00:${second}] [Worker-Main-${n % 4}/WARN]: Missing texture minecraft:block/ore_${n}`
            : `[12:00:${second}] [Render thread/INFO]: Loaded ${900 + n * 7} recipes from pack resources, ${100 + n} advancements`,
        });
      }
      await game.page.waitForTimeout(1000);
      await picture(game.page, name("console"));
      await keyboardFocus(game.page, game.page.getByRole("log", { name: "Console output" }));
      await picture(game.page, name("console-focus"));
      // With the console open, the end of Servers scrolls clear of it.
      await game.page.locator('[data-nav="servers"]').click();
      await game.page.locator('[data-testid=tab-view][data-tab="servers"]').waitFor();
      await game.page.getByTestId("content").evaluate((element) => element.scrollTo({ top: element.scrollHeight }));
      await picture(game.page, name("console-servers-end"));
      // From the top of Servers, the keyboard's move to its last button scrolls that clear of the console.
      await game.page.getByTestId("content").evaluate((element) => element.scrollTo({ top: 0 }));
      await keyboardFocus(game.page, game.page.getByRole("button", { name: "Host a server", exact: true }));
      await picture(game.page, name("console-servers-focus"));
      await game.context.close();

      // Played by the keyboard alone: Enter on Play puts the keyboard on the console's first
      // control (console-play-focus), Stop by Enter leaves it on Close once the game has ended
      // (console-stop-focus), and Close by Enter takes it back to the pack's Play (modpacks-play-focus).
      const keys = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library }, false, { kill_instance: null });
      await showTab(keys.page, "modpacks");
      await keyboardFocus(keys.page, keys.page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }));
      await keys.page.keyboard.press("Enter");
      const keyedLaunch = await keys.bridge.waitForCall("launch_instance", () => true, 30_000);
      const keyedSession = (keyedLaunch.args.options as { sessionId: string }).sessionId;
      await keys.bridge.emit("launch:lifecycle", { sessionId: keyedSession, status: "started", pid: 4242 });
      await keys.page.waitForTimeout(1000);
      await picture(keys.page, name("console-play-focus"));
      for (let n = 0; n < 3; n++) await keys.page.keyboard.press("Tab");
      await keys.page.keyboard.press("Enter");
      await keys.bridge.waitForCall("kill_instance", () => true, 30_000);
      await keys.bridge.emit("launch:lifecycle", { sessionId: keyedSession, status: "killed" });
      await keys.page.getByTestId("console-pill").getByText("Killed").waitFor();
      await picture(keys.page, name("console-stop-focus"));
      await keys.page.keyboard.press("Enter");
      await keys.page.getByTestId("game-console").waitFor({ state: "detached" });
      await picture(keys.page, name("modpacks-play-focus"));
      // The hero held by the keyboard on its button past a beat of its timer (discover-hero-held-focus).
      await showTab(keys.page, "discover");
      await keys.page.waitForTimeout(1000);
      await keyboardFocus(keys.page, keys.page.locator("[data-slide] button"));
      await keys.page.waitForTimeout(8000);
      await picture(keys.page, name("discover-hero-held-focus"));
      await keys.context.close();

      // A linked player whose sign-in could not be renewed: the game starts offline, and says why.
      const offlineGame = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library }, false, {
        mc_auth_cached: linkedAccount(),
        launch_instance: (args: Record<string, unknown>) => {
          const { sessionId, instancePath } = args.options as { sessionId: string; instancePath: string };
          return { sessionId, instancePath, pid: 4242, command: "java", offlineReason: "The Minecraft sign-in could not be renewed: refresh request: error sending request for url (https://login.example.test/consumers/oauth2/v2.0/token)" };
        },
      });
      await switchTo(offlineGame.page, "modpacks", name, () => offlineGame.page.getByTestId("pack-card").first().waitFor());
      await offlineGame.page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      await offlineGame.page.getByTestId("toast").filter({ hasText: "Playing offline" }).waitFor();
      await picture(offlineGame.page, name("console-offline"));
      await offlineGame.context.close();

      // A linked player whose saved sign-in Microsoft refused: the game starts offline, and the top
      // bar and Profile say the account must be linked again; linked again from the keyboard, the
      // dialog's Done and then the card's Unlink hold the focus.
      let signedIn = false;
      const refused = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library }, false, {
        mc_auth_cached: linkedAccount(),
        launch_instance: relinkLaunchAnswer,
        mc_auth_begin: { deviceCode: "dc", userCode: "ABCD-EFGH", verificationUri: "https://login.example.test/device", expiresIn: 900, interval: 0, message: "" },
        mc_auth_poll: () => (signedIn ? { status: "ok", profile: linkedAccount({ linkedAt: 1765003600 }) } : { status: "pending" }),
      });
      const relinkPage = refused.page;
      await relinkPage.locator('[data-nav="modpacks"]').click();
      await relinkPage.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      await relinkPage.getByTestId("toast").filter({ hasText: "Playing offline" }).waitFor();
      await picture(relinkPage, name("console-relink"));
      await relinkPage.getByTestId("game-console").getByRole("button", { name: "Close" }).click();
      await relinkPage.locator('[data-nav="profile"]').click();
      await relinkPage.getByTestId("relink-notice").waitFor();
      await relinkPage.getByTestId("toast").waitFor({ state: "detached", timeout: 15_000 });
      await picture(relinkPage, name("account-relink"));
      await relinkPage.getByTestId("profile-button").click();
      await relinkPage.getByRole("menuitem", { name: "Link again" }).waitFor();
      await picture(relinkPage, name("account-relink-menu"));
      await relinkPage.getByTestId("profile-button").click();
      await keyboardFocus(relinkPage, relinkPage.getByTestId("relink-notice").getByRole("button", { name: "Link again" }));
      await relinkPage.keyboard.press("Enter");
      const linkDialog = relinkPage.getByRole("dialog", { name: "Link your Microsoft account" });
      const signInButton = linkDialog.getByRole("button", { name: "Open Microsoft sign-in" });
      await signInButton.waitFor();
      await keyboardFocus(relinkPage, signInButton);
      signedIn = true;
      await linkDialog.getByText("Linked as").waitFor();
      await picture(relinkPage, name("link-done-focus"));
      await relinkPage.keyboard.press("Enter");
      await linkDialog.waitFor({ state: "detached" });
      await picture(relinkPage, name("account-linked-focus"));
      await refused.context.close();

      // A Browse card whose hit came without its slug, opened in the drawer by its project id.
      const slugless = await open(browser, origin, size, PREVIEW_SESSION_STORAGE, false, {}, [{ ...HITS[0], slug: "" }, ...HITS.slice(1)]);
      await showTab(slugless.page, "browse");
      await slugless.page.locator('[data-project="PACK0"]').getByRole("button", { name: "Stone Valley", exact: true }).click();
      await slugless.page.getByRole("dialog", { name: "Modrinth project" }).getByRole("region", { name: "Recent versions" }).waitFor();
      await picture(slugless.page, name("drawer-slugless"));
      await slugless.context.close();

      // A Stop while the launch renews the player's sign-in: no game ran, and the pill says stopped.
      const renewing = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...library }, false, { mc_auth_cached: linkedAccount(), kill_instance: null });
      renewing.bridge.answer("launch_instance", async (args: Record<string, unknown>) => {
        const { sessionId } = args.options as { sessionId: string };
        for (const line of ["Launching: Sky (fabric 0.16.9 · MC 1.21.1)", "Java: java", "Memory: 4096 MB heap", "Renewing the Minecraft sign-in…"]) {
          await renewing.bridge.emit("launch:line", { sessionId, kind: "system", line });
        }
        await renewing.bridge.waitForCall("kill_instance", () => true, 60_000);
        throw new BridgeRefusal("launch stopped before the game started");
      });
      await showTab(renewing.page, "modpacks");
      await renewing.page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
      await renewing.page.getByTestId("game-console").getByText("Renewing the Minecraft sign-in…").waitFor();
      await renewing.page.getByTestId("game-console").getByRole("button", { name: "Stop" }).click();
      await renewing.page.getByTestId("console-pill").filter({ hasText: "Stopped" }).waitFor();
      await picture(renewing.page, name("console-stopped-renewing"));
      await renewing.context.close();

      // A search typed on Discover, then My Modpacks: the list says the search filters it.
      const packs = libraryStorage([storedPack("sky", { name: "Sky Factory" }), storedPack("vault", { name: "Vault Hunters", author: "Iskall" })]);
      const filtered = await open(browser, origin, size, { ...PREVIEW_SESSION_STORAGE, ...packs });
      await showTab(filtered.page, "discover");
      await filtered.page.getByRole("searchbox", { name: "Search for modpacks" }).pressSequentially("create", { delay: 40 });
      // Discover after the keys: each section shows its answer to the last key.
      await filtered.page.waitForTimeout(1500);
      await picture(filtered.page, name("discover-typed"));
      await filtered.page.locator('[data-nav="modpacks"]').click();
      await filtered.page.getByTestId("library-filter").waitFor();
      await filtered.page.waitForTimeout(800);
      await picture(filtered.page, name("modpacks-filtered"));
      await filtered.context.close();

      // A saved hosting session whose service cannot be reached: still signed in, its servers marked.
      const offline = await open(browser, origin, size, {
        "modpack.launcher.session": JSON.stringify({ source: "api", session: { email: "sam@example.test", username: "sam" }, sealedToken: fakeSeal("tok") }),
        "modpack.launcher.prefs": JSON.stringify({ defaultTab: "servers" }),
      });
      await offline.page.getByTestId("servers-unreachable").waitFor();
      await picture(offline.page, name("servers-unreachable"));
      await offline.context.close();
    }
  });
}

await main();
