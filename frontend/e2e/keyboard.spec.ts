import type { Locator, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, usePageHarness } from "./harness";
import { measureRing } from "./harness/focusRing";
import { linkedAccount, type AccountAnswer } from "./accountFixtures";
import { libraryStorage, storedJob, storedPack } from "./libraryFixtures";
import { FakeModrinth, modrinthHit } from "./modrinthFake";

const harness = usePageHarness();

const patient = { timeout: 15_000 };

async function openWith(options: Parameters<typeof harness.open>[0] = {}) {
  const modrinth = new FakeModrinth();
  modrinth.search = (request) => ({ body: { hits: Array.from({ length: Math.min(request.limit, 6) }, (_, n) => modrinthHit(`${request.index}${n}`)) } });
  const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) }, ...options });
  await modrinth.attach(session);
  return session;
}

async function showTab(page: Page, id: string) {
  await page.locator(`[data-nav="${id}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${id}"]`).waitFor();
}

/** The focused element as a person would tell it: the card it sits in, and its name or text. */
const focused = (page: Page) =>
  page.evaluate(() => {
    const element = document.activeElement as HTMLElement | null;
    if (!element || element === document.body) return "(nothing)";
    const card = element.closest<HTMLElement>("[data-project]")?.dataset.project;
    const name = element.getAttribute("aria-label") ?? (element.textContent ?? "").trim().replace(/\s+/g, " ");
    return `${card ? card + ": " : ""}${name}`;
  });

/** Controls that hold another control: each one the keyboard meets inside another. */
const controlsInControls = (page: Page) =>
  page.evaluate(() => {
    const CONTROL = 'button, a[href], input, select, textarea, [role="button"], [tabindex]:not([tabindex="-1"])';
    return [...document.querySelectorAll<HTMLElement>(CONTROL)].filter((element) => element.querySelector(CONTROL)).map((element) => element.outerHTML.slice(0, 120));
  });

const drawer = (page: Page) => page.getByRole("dialog", { name: "Modrinth project" });

describe("cards that open as a whole and hold buttons", () => {
  it("give a Browse card its title as its own control, beside the heart and Install, and still open under the mouse anywhere", async () => {
    const { page } = await openWith();
    await showTab(page, "browse");
    const card = page.locator('[data-project="downloads0"]');
    await card.getByRole("button", { name: "Install" }).waitFor();
    expect(await controlsInControls(page)).toEqual([]);

    await card.getByRole("button", { name: "Favorite", exact: true }).focus();
    const stops = [await focused(page)];
    for (let n = 0; n < 3; n++) {
      await page.keyboard.press("Tab");
      stops.push(await focused(page));
    }
    expect(stops).toEqual(["downloads0: Favorite", "downloads0: downloads0 title", "downloads0: Install", "downloads1: Favorite"]);

    await card.getByRole("button", { name: "downloads0 title", exact: true }).focus();
    await page.keyboard.press("Enter");
    await drawer(page).getByText("downloads0-slug description").waitFor();
    await page.keyboard.press("Escape");
    await drawer(page).waitFor({ state: "detached" });

    // The picture and the figures are no control, and open the card all the same.
    await page.locator('[data-project="downloads1"]').getByText("downloads1 description").click();
    await drawer(page).getByText("downloads1-slug description").waitFor();
  });

  it("give a Popular row on Discover its name as its own control, followed by its Install", async () => {
    const { page } = await openWith();
    await showTab(page, "discover");
    const row = page.getByRole("region", { name: "Popular Modpacks" }).locator('[data-project="downloads1"]');
    await row.getByRole("button", { name: "Install" }).waitFor();
    expect(await controlsInControls(page)).toEqual([]);

    await row.getByRole("button", { name: "downloads1 title", exact: true }).focus();
    await page.keyboard.press("Tab");
    expect(await focused(page)).toBe("downloads1: Install");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Enter");
    await drawer(page).getByText("downloads1-slug description").waitFor();
  });
});

describe("accessible names", () => {
  it("name the sidebar's server card and a Browse card's control by what they show", async () => {
    const { page } = await openWith();
    // The whole visible label, in its order (the eyebrow is upper case only in its look).
    await page.getByRole("button", { name: /^Playing on\s*Better MC Server\s*3 \/ 10 online\s*Live$/ }).waitFor();
    await showTab(page, "browse");
    const title = page.getByRole("button", { name: "downloads2 title", exact: true });
    await title.waitFor();
    expect(await title.innerText()).toBe("downloads2 title");
  });
});

describe("the servers' facts", () => {
  it("pair each fact with its term", async () => {
    const { page } = await openWith();
    await showTab(page, "servers");
    const facts = page.locator('[data-server-id="srv_1"] dl');
    await facts.waitFor();
    const pairs = await facts.evaluate((list) => [...list.children].map((group) => [...group.children].map((part) => `${part.tagName} ${(part as HTMLElement).innerText}`)));
    expect(pairs).toEqual([
      ["DT Region", "DD Helsinki, Finland"],
      ["DT Memory", "DD 8 GB RAM"],
      ["DT Players", "DD 3/10 players"],
      ["DT Address", "DD better-mc.preview.invalid"],
    ]);
  });
});

const INSTANCE = "/home/player/.local/share/Tarnwick Launcher/instances";
const NINE_PACKS = Array.from({ length: 9 }, (_, n) => storedPack(`p${n}`, { name: `Pack ${n}`, instancePath: `${INSTANCE}/p${n}` }));

async function openConsole(lines: number) {
  const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => undefined) });
  const session = await harness.open({ bridge, storage: libraryStorage(NINE_PACKS) });
  const { page } = session;
  await showTab(page, "modpacks");
  await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).click();
  const { sessionId } = (await bridge.waitForCall("launch_instance")).args.options as { sessionId: string };
  for (let n = 0; n < lines; n++) await bridge.emit("launch:line", { sessionId, kind: "stdout", line: `[main/INFO]: line ${n}` });
  await page.getByTestId("game-console").waitFor();
  // The sheet has come to rest.
  await expect.poll(() => page.getByTestId("game-console").evaluate((sheet) => Math.round(sheet.getBoundingClientRect().bottom)), patient).toBe(920);
  return session;
}

describe("the keyboard with the console open", () => {
  it("scrolls each control that takes the focus clear above the console", async () => {
    const { page } = await openConsole(3);
    const sheetTop = await page.getByTestId("game-console").evaluate((sheet) => sheet.getBoundingClientRect().top);
    // Every stop of the content, from the first card's Play down to the last card's Remove (the
    // launch took the keyboard into the console: it starts from Play again).
    await page.getByTestId("pack-card").first().getByRole("button", { name: "Play" }).focus();
    const places: { name: string; top: number; bottom: number }[] = [];
    for (let n = 0; n < 40; n++) {
      await page.keyboard.press("Tab");
      const place = await page.evaluate(() => {
        const element = document.activeElement as HTMLElement;
        if (!element.closest("main")) return null;
        const box = element.getBoundingClientRect();
        return { name: element.getAttribute("aria-label") ?? element.innerText.trim(), top: box.top, bottom: box.bottom };
      });
      if (place) places.push(place);
    }
    expect(places.length).toBeGreaterThan(20);
    // Its ring too: up to 4 px round it (2 px off a filled button).
    expect(places.filter((place) => place.bottom + 4 > sheetTop)).toEqual([]);
  });

  it("lets the keyboard reach the console's log and scroll it", async () => {
    const { page } = await openConsole(120);
    const log = page.getByRole("log", { name: "Console output" });
    await log.getByText("line 119").waitFor();
    const scrollTop = () => log.evaluate((element) => element.scrollTop);
    const atEnd = await scrollTop();
    expect(atEnd).toBeGreaterThan(0);
    // From the console's last button, the next stop is the log.
    await page.getByTestId("game-console").getByRole("button", { name: "Close" }).focus();
    await page.keyboard.press("Tab");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe("Console output");
    await page.keyboard.press("PageUp");
    await expect.poll(scrollTop, patient).toBeLessThan(atEnd);
    // Scrolled away from the end, the log stops following the output.
    await expect.poll(() => page.getByRole("button", { name: "Auto-scroll" }).getAttribute("aria-pressed"), patient).toBe("false");
    await page.keyboard.press("Home");
    await expect.poll(scrollTop, patient).toBe(0);
  });
});

// The keyboard's ring: 2 px of ember 400 at 60 %.
const RING = "rgba(255, 125, 36, 0.6)";

/** Walks the page with Tab from the top and names every stop that shows no ring of the theme. */
async function stopsWithoutRing(page: Page): Promise<{ stops: number; bare: string[] }> {
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  const seen = new Set<string>();
  const bare: string[] = [];
  for (let n = 0; n < 120; n++) {
    await page.keyboard.press("Tab");
    const stop = await page.evaluate((ring) => {
      const element = document.activeElement as HTMLElement | null;
      if (!element || element === document.body) return null;
      const path: string[] = [];
      for (let node: Element | null = element; node && node !== document.body; node = node.parentElement) path.unshift(`${node.tagName}${[...(node.parentElement?.children ?? [])].indexOf(node)}`);
      const shows = (box: Element) => {
        const style = getComputedStyle(box);
        const outline = style.outlineStyle === "solid" && style.outlineWidth === "2px" && style.outlineColor === ring;
        return outline || /rgba\(255, 125, 36, 0\.6\) 0px 0px 0px 2px/.test(style.boxShadow);
      };
      // A borderless field shows the ring on the box that draws it.
      const ringed = shows(element) || (element.matches("input") && element.parentElement?.matches("label") === true && shows(element.parentElement));
      return { key: path.join("/"), ringed, name: `${element.tagName.toLowerCase()} "${element.getAttribute("aria-label") ?? element.innerText.trim().slice(0, 40)}"` };
    }, RING);
    if (!stop) continue;
    if (seen.has(stop.key)) break;
    seen.add(stop.key);
    if (!stop.ringed) bare.push(stop.name);
  }
  return { stops: seen.size, bare };
}

describe("the focus ring", () => {
  const VIEWS: { view: string; reach: (page: Page) => Promise<void>; startIn?: "sign-in" }[] = [
    { view: "the sign-in screen", startIn: "sign-in", reach: (page) => page.getByRole("button", { name: "Sign in" }).waitFor() },
    { view: "Discover", reach: async (page) => void (await showTab(page, "discover"), await page.getByText("updated3 title").waitFor()) },
    { view: "Browse", reach: async (page) => void (await showTab(page, "browse"), await page.getByText("downloads5 title").waitFor()) },
    { view: "Servers", reach: (page) => showTab(page, "servers") },
    { view: "Settings", reach: (page) => showTab(page, "settings") },
    { view: "Profile", reach: (page) => showTab(page, "profile") },
    { view: "My Modpacks", reach: async (page) => void (await showTab(page, "modpacks"), await page.getByTestId("pack-card").first().waitFor()) },
    { view: "Downloads", reach: async (page) => void (await showTab(page, "downloads"), await page.getByText("Pack deep").first().waitFor()) },
    { view: "the editor", reach: async (page) => void (await showTab(page, "editor"), await page.getByTestId("editor-pack").first().waitFor()) },
  ];

  it.each(VIEWS)("shows on every stop of the keyboard on $view", async ({ reach, startIn }) => {
    const storage = {
      "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news", editorTosAcceptedAt: 1_765_000_000 }),
      ...libraryStorage([storedPack("sky", { name: "Sky", instancePath: `${INSTANCE}/sky` })], [storedJob("deep")]),
    };
    const { page } = await openWith({ bridge: new FakeBridge({ mc_auth_cached: null }), storage, startIn });
    // Transitions would catch a ring on its way in.
    await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
    await reach(page);
    const { stops, bare } = await stopsWithoutRing(page);
    expect(stops).toBeGreaterThan(5);
    expect(bare).toEqual([]);
  });

  it("shows on the console's controls and its log", async () => {
    const { page } = await openConsole(30);
    await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
    const { bare } = await stopsWithoutRing(page);
    expect(bare).toEqual([]);
  });
});

// A bright, warm picture: the worst ground for an ember ring, as many packs' icons are.
const BRIGHT_ICON = `<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64"><defs><linearGradient id="g" x2="1" y2="1"><stop offset="0" stop-color="#ffd27a"/><stop offset="0.5" stop-color="#ff9a52"/><stop offset="1" stop-color="#fff1dc"/></linearGradient></defs><rect width="64" height="64" fill="url(#g)"/></svg>`;
const ICON_BASE = "https://cdn.modrinth.com/data/icons/";

/** The page on `tab`, its cards' icons bright pictures, everything in place and still. */
async function openForRings(tab: string, account: AccountAnswer | null = null) {
  const modrinth = new FakeModrinth();
  modrinth.search = (request) => ({ body: { hits: Array.from({ length: Math.min(request.limit, 6) }, (_, n) => modrinthHit(`${request.index}${n}`, { icon_url: `${ICON_BASE}${request.index}${n}.svg` })) } });
  const storage = {
    "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news", editorTosAcceptedAt: 1_765_000_000 }),
    ...libraryStorage([storedPack("sky", { name: "Sky", instancePath: `${INSTANCE}/sky` })], [storedJob("deep"), storedJob("done", { state: "done" })]),
  };
  // An install started stays under way.
  const session = await harness.open({ bridge: new FakeBridge({ mc_auth_cached: account, install_modpack: () => new Promise(() => undefined) }), storage });
  await session.route(new RegExp(`^${ICON_BASE}`), (route) => route.fulfill({ contentType: "image/svg+xml", body: BRIGHT_ICON }));
  await modrinth.attach(session);
  const { page } = session;
  await page.emulateMedia({ reducedMotion: "reduce" });
  await page.addStyleTag({ content: "*, *::before, *::after { transition: none !important; }" });
  await showTab(page, tab);
  return page;
}

const inView = (page: Page) => page.locator('[data-testid="tab-view"]');
const button = (page: Page, name: string) => inView(page).getByRole("button", { name, exact: true }).first();

const confirmDialog = (page: Page) => page.getByRole("dialog", { name: "Remove Sky?" });

// Controls of each kind, where they stand: the outline buttons, on the page's ground, in a card,
// in the drawer and a dialog; the controls over a picture or filled (a Browse card's heart over its
// banner, an Install under way, the hero's arrows, its current dot and its ember button); those
// with a border of another colour than the ring's, grey (the icon buttons, the confirm's Cancel)
// or rose (Unlink, Sign out, the confirm's Remove); and a plain one (a sidebar entry).
const RING_VIEWS: { view: string; tab: string; account?: AccountAnswer; controls: [string, (page: Page) => Promise<Locator>][] }[] = [
  {
    view: "Servers",
    tab: "servers",
    controls: [
      ["Refresh", async (page) => button(page, "Refresh")],
      ["Copy IP", async (page) => button(page, "Copy IP")],
      ["Open in panel", async (page) => button(page, "Open in panel")],
    ],
  },
  {
    view: "Profile",
    tab: "profile",
    account: linkedAccount(),
    controls: [
      ["Sign out", async (page) => button(page, "Sign out")],
      ["Unlink", async (page) => button(page, "Unlink")],
      ["Open billing", async (page) => button(page, "Open billing")],
      ["Open panel", async (page) => button(page, "Open panel")],
      ["the top bar's Settings (an icon button)", async (page) => page.getByTestId("top-bar").getByRole("button", { name: "Settings", exact: true })],
    ],
  },
  {
    view: "the link dialog",
    tab: "profile",
    controls: [
      [
        "Close",
        async (page) => {
          await button(page, "Link account").click();
          return page.getByRole("dialog").getByRole("button", { name: "Close", exact: true });
        },
      ],
    ],
  },
  {
    view: "Settings",
    tab: "settings",
    controls: [
      ["Reset preferences", async (page) => button(page, "Reset preferences")],
      ["Terms of service", async (page) => button(page, "Terms of service")],
    ],
  },
  { view: "Downloads", tab: "downloads", controls: [["Clear finished", async (page) => button(page, "Clear finished")]] },
  {
    view: "My Modpacks",
    tab: "modpacks",
    controls: [
      ["Find more", async (page) => button(page, "Find more")],
      ["a pack's Remove (an icon button)", async (page) => inView(page).getByTestId("pack-card").getByRole("button", { name: "Remove", exact: true })],
    ],
  },
  {
    view: "the confirm dialog",
    tab: "modpacks",
    controls: [
      [
        "Cancel",
        async (page) => {
          await inView(page).getByTestId("pack-card").getByRole("button", { name: "Remove", exact: true }).click();
          return confirmDialog(page).getByRole("button", { name: "Cancel", exact: true });
        },
      ],
      ["Remove", async (page) => confirmDialog(page).getByRole("button", { name: "Remove", exact: true })],
    ],
  },
  {
    view: "the project drawer",
    tab: "browse",
    controls: [
      [
        "Modrinth",
        async (page) => {
          await inView(page).locator('[data-project="downloads0"]').getByRole("button", { name: "downloads0 title" }).click();
          const opened = drawer(page);
          await opened.getByText("downloads0-slug description").waitFor();
          return opened.getByRole("button", { name: "Modrinth", exact: true });
        },
      ],
      ["Get", async (page) => drawer(page).getByRole("button", { name: "Get", exact: true }).first()],
      ["Close", async (page) => drawer(page).getByRole("button", { name: "Close", exact: true })],
    ],
  },
  {
    view: "the create dialog",
    tab: "editor",
    controls: [
      [
        "Cancel",
        async (page) => {
          await page.getByTestId("editor-action").filter({ hasText: "New vanilla pack" }).getByRole("button", { name: "Create instance" }).click();
          return page.getByRole("dialog", { name: "Create a vanilla Minecraft pack" }).getByRole("button", { name: "Cancel" });
        },
      ],
    ],
  },
  {
    view: "Browse",
    tab: "browse",
    controls: [
      [
        "a heart over its banner",
        async (page) => {
          const card = inView(page).locator('[data-project="downloads0"]');
          // Its banner shows the picture.
          await expect.poll(() => card.locator("img").first().evaluate((image) => (image as HTMLImageElement).naturalWidth)).toBeGreaterThan(0);
          return card.getByRole("button", { name: "Favorite", exact: true });
        },
      ],
      [
        "a filled Install (under way)",
        async (page) => {
          const install = inView(page).locator('[data-project="downloads1"] button[data-status]');
          await install.click();
          await expect.poll(() => install.getAttribute("data-status")).not.toBe("idle");
          return install;
        },
      ],
      ["a sidebar entry", async (page) => page.locator('[data-nav="settings"]')],
    ],
  },
  {
    view: "Discover",
    tab: "discover",
    controls: [
      ["Previous slide", async (page) => button(page, "Previous slide")],
      ["Next slide", async (page) => button(page, "Next slide")],
      // Named by its place: the slide changes every 7 s, and the current dot with it.
      ["the current slide's dot", async (page) => button(page, (await inView(page).locator('[aria-label^="Slide "][aria-current="true"]').getAttribute("aria-label"))!)],
      ["the slide's ember button", async (page) => inView(page).locator("[data-slide]").getByRole("button")],
    ],
  },
];

describe("the focus ring's contrast", () => {
  it.each(RING_VIEWS)("holds 3:1 against what lies next to it on either side, all round, on $view", async ({ tab, account, controls }) => {
    const page = await openForRings(tab, account);
    const measured: { control: string; ring: string; outside: number; inside: number; against: string }[] = [];
    for (const [control, locate] of controls) {
      let ring = null;
      for (let attempt = 0; attempt < 3 && !ring; attempt++) {
        const target = await locate(page);
        await target.waitFor();
        ring = await measureRing(page, target);
        // The current dot may have passed on meanwhile: measured again once it holds still.
        if (control.includes("dot") && (await target.getAttribute("aria-current")) !== "true") ring = null;
      }
      expect(ring, `${control} shows a ring`).not.toBeNull();
      expect(ring!.samples).toBeGreaterThan(20);
      measured.push({ control, ring: `rgb(${ring!.ring.join(", ")})`, outside: ring!.outside.lowest, inside: ring!.inside.median, against: ring!.inside.against });
    }
    console.log(measured.map((each) => `${each.control}: ring ${each.ring}, ${each.outside}:1 at the lowest outside, ${each.inside}:1 inside (${each.against})`).join("\n"));
    expect(measured.filter((each) => each.outside < 3 || each.inside < 3)).toEqual([]);
  });
});
