import type { BrowserContext, Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { freezeClock, outsideAddress, usePageHarness } from "./harness";
import { FakeModrinth, modrinthHit, modrinthProject, modrinthVersion, type SearchRequest } from "./modrinthFake";

const harness = usePageHarness();

// The machine running these may be busy: waits are generous, and no test measures time.
const patient = { timeout: 15_000 };
const SLOW_TEST_MS = 90_000;

async function openWith(modrinth: FakeModrinth, options: Parameters<typeof harness.open>[0] = {}) {
  const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "discover" }) }, ...options });
  await modrinth.attach(session);
  return session;
}

// The harness loads the page before a test can route its requests, so the first searches of the
// tab it opens on are aborted as outside requests; showing a tab anew asks again.
async function showTab(page: Page, tab: string) {
  const other = tab === "news" ? "settings" : "news";
  await page.locator(`[data-nav="${other}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${other}"]`).waitFor();
  await page.locator(`[data-nav="${tab}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${tab}"]`).waitFor();
}

function hitsByIndex(request: SearchRequest) {
  const count = request.limit;
  return { body: { hits: Array.from({ length: count }, (_, n) => modrinthHit(`${request.index}${n}`)), offset: 0, limit: count, total_hits: 100 } };
}

// Outside the shell an outside address opens in a new browsing context; the tests record those.
/** Discover shown from another tab with the page's clock frozen, so that the hero's timer runs on it. */
async function discoverOnTestClock(): Promise<Page> {
  const modrinth = new FakeModrinth();
  const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "news" }) } });
  await modrinth.attach(session);
  await freezeClock(session.page);
  await session.page.locator('[data-nav="discover"]').click();
  return session.page;
}

/** The pointer and the focus off the hero, which hold its slide while either is on it. */
async function leaveHero(page: Page) {
  await page.mouse.move(0, 0);
  await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
}

async function recordWindowOpens(page: Page) {
  await page.evaluate(() => {
    const opened: string[] = [];
    (window as unknown as { __opened: string[] }).__opened = opened;
    window.open = ((url: string) => {
      opened.push(url);
      return null;
    }) as typeof window.open;
  }, SLOW_TEST_MS);
}

const windowOpens = (page: Page) => page.evaluate(() => (window as unknown as { __opened: string[] }).__opened);

const section = (page: Page, name: string) => page.getByRole("region", { name, exact: true });

/** Until each of Discover's sections shows its hit for `text`, a fake answering "{index}-{text}". */
async function sectionsAnswered(page: Page, text: string) {
  for (const [name, index] of [["Featured Modpacks", "follows"], ["Popular Modpacks", "downloads"], ["Fresh updates", "updated"]]) {
    await section(page, name).getByText(`${index}-${text} title`).waitFor();
  }
}

/**
 * Discover, loaded again with `watch` installed before the page's scripts run, its searches
 * answered "{index}-{text}" (the first with "none"), once every section shows its first answer.
 */
async function openDiscoverWatched(watch: (context: BrowserContext) => Promise<void>): Promise<Page> {
  const modrinth = new FakeModrinth();
  modrinth.search = (request) => ({ body: { hits: [modrinthHit(`${request.index}-${request.query || "none"}`)] } });
  const { page, context } = await openWith(modrinth);
  await watch(context);
  await page.reload();
  await showTab(page, "discover");
  await sectionsAnswered(page, "none");
  return page;
}

// React tells a developer tool of every commit through a hook on the page's global scope, in a
// built page as well; standing in for the tool, a test can see which component a commit drew
// again. Installed before the page's scripts run (the page is loaded again after this).
async function watchReactCommits(context: BrowserContext) {
  await context.addInitScript(() => {
    const roots = new Set<unknown>();
    Object.assign(window, {
      __reactRoots: roots,
      __REACT_DEVTOOLS_GLOBAL_HOOK__: {
        supportsFiber: true,
        isDisabled: false,
        renderers: new Map(),
        inject: () => 1,
        onCommitFiberRoot: (_renderer: unknown, root: unknown) => roots.add(root),
        onCommitFiberUnmount: () => undefined,
        onPostCommitFiberRoot: () => undefined,
        checkDCE: () => undefined,
      },
    });
  });
}

// The props object that the component drawing each element (its nearest function component) was
// last drawn with: a component drawn again by what is above it gets a new one.
function drawnPropsOf(selectors: string[]): unknown[] {
  type Fiber = { type: unknown; stateNode: unknown; child: Fiber | null; sibling: Fiber | null; return: Fiber | null; memoizedProps: unknown };
  const roots = (window as unknown as { __reactRoots: Set<{ current: Fiber }> }).__reactRoots;
  return selectors.map((selector) => {
    const element = document.querySelector(selector);
    for (const root of roots) {
      const stack: Fiber[] = [root.current];
      while (stack.length > 0) {
        const fiber = stack.pop()!;
        if (fiber.stateNode === element) {
          let owner = fiber.return;
          while (owner && typeof owner.type !== "function") owner = owner.return;
          return owner?.memoizedProps ?? null;
        }
        if (fiber.sibling) stack.push(fiber.sibling);
        if (fiber.child) stack.push(fiber.child);
      }
    }
    return null;
  });
}

async function rememberDrawnProps(page: Page, selectors: string[]) {
  await page.evaluate(`window.__remembered = (${drawnPropsOf.toString()})(${JSON.stringify(selectors)})`);
}

async function drawnAgain(page: Page, selectors: string[]): Promise<boolean[]> {
  return page.evaluate(`(${drawnPropsOf.toString()})(${JSON.stringify(selectors)}).map((props, n) => props === null || props !== window.__remembered[n])`) as Promise<boolean[]>;
}

describe("Discover", () => {
  it("fills each section from its own search and shows a failing one's error beside the others", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = (request) => (request.index === "downloads" ? { status: 503, body: { error: "unavailable" } } : hitsByIndex(request));
    const { page, pageErrors } = await openWith(modrinth);
    await showTab(page, "discover");

    const featured = section(page, "Featured Modpacks");
    await featured.getByText("follows3 title").waitFor();
    expect(await featured.getByRole("button", { name: /title/ }).count()).toBe(4);
    await section(page, "Fresh updates").getByText("updated3 title").waitFor();
    await section(page, "Popular Modpacks").getByText("Modrinth search failed (503)").waitFor();
    expect(await section(page, "Popular Modpacks").getByRole("row").count()).toBe(0);
    expect(await section(page, "Fresh updates").getByText("3h ago • by updated0-author").count()).toBe(1);

    const asked = modrinth.searches.map((request) => [request.index, request.limit, request.accept]);
    expect(asked).toEqual(expect.arrayContaining([["follows", 4, "application/json"], ["downloads", 5, "application/json"], ["updated", 4, "application/json"]]));
    for (const request of modrinth.searches) {
      expect([...request.url.searchParams.keys()]).toEqual(["limit", "index", "facets"]);
      expect(request.facets).toEqual([["project_type:modpack"]]);
    }
    expect(pageErrors).toEqual([]);
  }, SLOW_TEST_MS);

  it("sends three searches per keystroke and shows only the answers for the final text", async () => {
    const modrinth = new FakeModrinth();
    // Earlier texts answer last: a page that showed whatever arrived last would show "a" hits.
    const delays: Record<string, number> = { a: 900, ab: 600, abc: 50 };
    modrinth.search = (request) => ({
      delayMs: delays[request.query] ?? 0,
      body: { hits: [modrinthHit(`${request.index}-${request.query || "none"}`)] },
    });
    const { page } = await openWith(modrinth);
    await showTab(page, "discover");
    await section(page, "Featured Modpacks").getByText("follows-none title").waitFor();

    await page.getByPlaceholder("Search for modpacks").pressSequentially("abc", { delay: 20 });
    await section(page, "Featured Modpacks").getByText("follows-abc title").waitFor();
    await new Promise((resolve) => setTimeout(resolve, 1200)); // every earlier answer has had its chance
    for (const name of ["Featured Modpacks", "Popular Modpacks", "Fresh updates"]) {
      const text = await section(page, name).innerText();
      expect(text).toContain("-abc title");
      expect(text).not.toMatch(/-(a|ab|none) title/);
    }
    for (const query of ["a", "ab", "abc"]) expect(modrinth.searchesFor(query).map((request) => request.index).sort()).toEqual(["downloads", "follows", "updated"]);
  }, SLOW_TEST_MS);

  it("draws each key's answers in their own section alone: the frame's text, the hero and the other sections are not drawn again", async () => {
    const page = await openDiscoverWatched(watchReactCommits);
    const names = ["Featured Modpacks", "Popular Modpacks", "Fresh updates"];
    const parts = ['section[aria-roledescription="carousel"]', ...names.map((name) => `section[aria-label="${name}"]`)];
    await rememberDrawnProps(page, parts);

    await page.getByPlaceholder("Search for modpacks").pressSequentially("abc", { delay: 20 });
    await sectionsAnswered(page, "abc");
    // Each part's component was given the very props it had before: nothing above it drew it again.
    expect(await drawnAgain(page, parts)).toEqual(parts.map(() => false));
  }, SLOW_TEST_MS);

  it("sends a text with blanks around it trimmed, and an all-blank text as no query at all", async () => {
    const modrinth = new FakeModrinth();
    const { page } = await openWith(modrinth);
    await showTab(page, "discover");
    const field = page.getByPlaceholder("Search for modpacks");
    await field.fill("  sky  ");
    await expect.poll(() => modrinth.searchesFor("sky").length, patient).toBe(3);
    const before = modrinth.searches.length;
    await field.fill("   ");
    await expect.poll(() => modrinth.searches.length, patient).toBe(before + 3);
    expect(modrinth.searches.slice(before).every((request) => !request.url.searchParams.has("query"))).toBe(true);
  }, SLOW_TEST_MS);

  it("pulses its placeholders from full to half opacity and back in held steps, four a second", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ hang: true });
    const { page } = await openWith(modrinth);
    await showTab(page, "discover");
    const placeholders = page.locator('[data-testid="tab-view"] [data-placeholder]');
    await expect.poll(() => placeholders.count(), patient).toBe(4 + 5 + 3);
    // One period of the pulse read every 25 ms, by the animation's own clock.
    const opacities = await placeholders.first().evaluate((element) => {
      const [pulse] = element.getAnimations();
      pulse.pause();
      const seen: number[] = [];
      for (let at = 0; at < 2000; at += 25) {
        pulse.currentTime = at;
        seen.push(Number(getComputedStyle(element).opacity));
      }
      return seen;
    });
    expect(Math.max(...opacities)).toBe(1);
    expect(Math.min(...opacities)).toBeCloseTo(0.5);
    // Each value is held for a quarter of a second: a pulse that changed on every frame would keep
    // a window drawn without a GPU too busy to take keys.
    const steps = opacities.filter((opacity, n) => n === 0 || opacity !== opacities[n - 1]);
    expect(steps.length).toBe(8);
  }, SLOW_TEST_MS);

  it("draws the landscape for a Fresh updates thumbnail whose icon cannot be loaded", async () => {
    const modrinth = new FakeModrinth();
    // Every outside address but Modrinth's API is refused: the icons' host cannot be reached.
    const icon = (index: string) => `https://cdn.modrinth.com/data/${index}/icon.png`;
    modrinth.search = (request) => ({ body: { hits: [modrinthHit(`${request.index}0`, { icon_url: icon(request.index) })] } });
    const { page, blocked } = await openWith(modrinth);
    await showTab(page, "discover");
    const item = section(page, "Fresh updates").getByRole("listitem");
    await item.getByText("updated0 title").waitFor();
    await expect.poll(() => item.locator("img").count(), patient).toBe(0);
    expect(await item.locator("svg circle").count()).toBe(1);
    expect(blocked).toContain(icon("updated"));
    // Nowhere on the tab does a broken picture stand.
    await expect.poll(() => page.locator('[data-testid="tab-view"] img:not([alt="Tarnwicking"])').count(), patient).toBe(0);
  }, SLOW_TEST_MS);

  it("aborts its searches when the tab is left", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ hang: true });
    const { page } = await openWith(modrinth);
    await showTab(page, "discover");
    await expect.poll(() => modrinth.searches.length, patient).toBeGreaterThanOrEqual(3);
    await page.locator('[data-nav="news"]').click();
    // Every search the tab sent ends aborted: none is left running for a view that is gone.
    await expect.poll(() => modrinth.abandoned.filter((url) => url.includes("/search?")).length, patient).toBe(modrinth.searches.length);
  }, SLOW_TEST_MS);

  it("steps the hero every 7 s from when Discover is shown, by hand with wrap-around, and by its dots", async () => {
    const page = await discoverOnTestClock();
    // The dots say which slide is current at once; the text block follows after its fade.
    const slide = () => page.locator("[data-slide]").getAttribute("data-slide");
    const dot = () => page.locator('[aria-label^="Slide "][aria-current="true"]').getAttribute("aria-label");
    // The tab's entrance takes a quarter of a second: Discover is shown within the first 500 ms.
    await page.clock.runFor(500);
    await expect.poll(slide, patient).toBe("discover-install-play");

    await page.clock.runFor(6000);
    await expect.poll(dot, patient).toBe("Slide 1");
    await page.getByRole("button", { name: "Previous slide" }).click();
    await expect.poll(dot, patient).toBe("Slide 5");
    await leaveHero(page);
    await page.clock.runFor(400);
    await expect.poll(dot, patient).toBe("Slide 5");
    // The beat falls 7 s after Discover was shown, not 7 s after the step by hand.
    await page.clock.runFor(1000);
    await expect.poll(dot, patient).toBe("Slide 1");

    await page.getByRole("button", { name: "Slide 4" }).click();
    await page.clock.runFor(1500);
    await expect.poll(slide, patient).toBe("your-library");
    await page.getByRole("button", { name: "Next slide" }).click();
    await page.clock.runFor(1500);
    await expect.poll(slide, patient).toBe("modrinth-powered");
    expect(await page.locator("[data-slide]").innerText()).toContain("the launcher pulls live data from modrinth.com.");

    await page.getByRole("button", { name: "Start exploring" }).click();
    await page.clock.runFor(1000);
    await page.locator('[data-testid="tab-view"][data-tab="browse"]').waitFor();
  }, SLOW_TEST_MS);

  it("holds the hero's slide while the pointer rests on it or the keyboard is in it, and where the desktop asks for reduced motion", async () => {
    const page = await discoverOnTestClock();
    await page.mouse.move(0, 0);
    const hero = page.locator('[aria-roledescription="carousel"]');
    const dot = () => hero.locator('[aria-current="true"]').getAttribute("aria-label");
    const beats = async (count: number) => {
      await page.clock.runFor(count * 7000);
      return dot();
    };
    await page.clock.runFor(500);
    await expect.poll(dot, patient).toBe("Slide 1");

    // The pointer resting on the slide's text: no beat steps; once it has gone, the next one does.
    const box = (await hero.locator("[data-slide]").boundingBox())!;
    await page.mouse.move(box.x + 10, box.y + 10);
    expect(await beats(2)).toBe("Slide 1");
    await page.mouse.move(0, 0);
    expect(await beats(1)).toBe("Slide 2");

    // The keyboard on a control of the hero: its button stays the one it reached, whatever beats
    // fall meanwhile; a Shift+Tab out of the hero lets the next beat step.
    await hero.getByRole("button", { name: "Next slide" }).focus();
    await page.keyboard.press("Enter");
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Shift+Tab");
    await page.clock.runFor(1500);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Host a server");
    expect(await beats(3)).toBe("Slide 3");
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Host a server");
    // Both at once: the slide waits for the last of them to leave.
    await page.mouse.move(box.x + 10, box.y + 10);
    await page.keyboard.press("Shift+Tab");
    expect(await page.evaluate((carousel) => carousel?.contains(document.activeElement), await hero.elementHandle())).toBe(false);
    expect(await beats(1)).toBe("Slide 3");
    await page.mouse.move(0, 0);
    expect(await beats(1)).toBe("Slide 4");

    // Reduced motion: the slides change only by hand.
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await beats(3)).toBe("Slide 4");
    await hero.getByRole("button", { name: "Next slide" }).click();
    await leaveHero(page);
    await expect.poll(dot, patient).toBe("Slide 5");
    expect(await beats(2)).toBe("Slide 5");
    await page.emulateMedia({ reducedMotion: "no-preference" });
    expect(await beats(1)).toBe("Slide 1");
  }, SLOW_TEST_MS);

  it("installs from a Popular row without opening the drawer; a tile opens the drawer with its author", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = hitsByIndex;
    const { page } = await openWith(modrinth);
    await showTab(page, "discover");
    const row = section(page, "Popular Modpacks").locator('[data-project="downloads1"]');
    await row.getByRole("button", { name: "Install" }).click();
    await page.getByTestId("toast").filter({ hasText: "Install started" }).waitFor();
    expect(await page.getByRole("dialog", { name: "Modrinth project" }).count()).toBe(0);
    const install = row.locator("[data-status]");
    await expect.poll(() => install.getAttribute("data-status"), patient).not.toBe("idle");
    // Pressing it again while queued or downloading asks nothing and opens nothing.
    await install.click({ force: true });
    expect(await page.getByTestId("toast").filter({ hasText: "Already in library" }).count()).toBe(0);
    expect(await page.getByRole("dialog", { name: "Modrinth project" }).count()).toBe(0);

    await section(page, "Featured Modpacks").locator('[data-project="follows2"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByText("follows2-slug description").waitFor();
    expect(modrinth.paths).toEqual(expect.arrayContaining(["/project/follows2-slug", "/project/follows2-slug/version"]));
    await drawer.getByRole("button", { name: "Install pack" }).click();
    const library = JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.library")))!);
    expect(library.downloads[0]).toMatchObject({ packId: "follows2-slug-id", author: "follows2-author", version: "follows2-slug-v1-number" });
  }, SLOW_TEST_MS);
});

describe("Browse", () => {
  it("waits for the text to settle, then sends one search with sort, loaders in their order and version", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = hitsByIndex;
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.locator('[data-project="downloads23"]').waitFor();
    expect(await page.locator("[data-project]").count()).toBe(24);

    await freezeClock(page);
    const before = modrinth.searches.length;
    const field = page.getByPlaceholder("Search for modpacks");
    for (const letter of "sky") {
      await field.press(letter);
      await page.clock.runFor(200);
    }
    expect(modrinth.searches.length).toBe(before);
    await page.clock.runFor(300);
    await expect.poll(() => modrinth.searches.length, patient).toBe(before + 1);
    expect(modrinth.searches.at(-1)!.query).toBe("sky");

    await page.getByRole("button", { name: "Fabric", exact: true }).click();
    await page.getByRole("button", { name: "Forge", exact: true }).click();
    await page.getByRole("combobox").selectOption("1.20.1");
    await page.getByRole("button", { name: "Recently updated" }).click();
    await expect.poll(() => modrinth.searches.at(-1)!.index, patient).toBe("updated");
    const last = modrinth.searches.at(-1)!;
    expect([...last.url.searchParams.keys()]).toEqual(["limit", "index", "facets", "query"]);
    expect(last.limit).toBe(24);
    expect(last.facets).toEqual([["project_type:modpack"], ["categories:fabric", "categories:forge"], ["versions:1.20.1"]]);
    expect(modrinth.searches.length).toBe(before + 5);

    await page.getByRole("button", { name: "Clear filters" }).click();
    await expect.poll(() => modrinth.searches.at(-1)!.facets, patient).toEqual([["project_type:modpack"]]);
    expect(modrinth.searches.at(-1)!.index).toBe("updated");
    expect(await page.getByRole("button", { name: "Clear filters" }).count()).toBe(0);
  }, SLOW_TEST_MS);

  it("shows No matches for an empty answer and only the failure's text for a failed one", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = (request) => (request.query === "bad" ? { status: 500, body: {} } : { body: { hits: [] } });
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.getByText("No matches").waitFor();
    await page.getByText("Try a different search term or sort order.").waitFor();
    await page.getByPlaceholder("Search for modpacks").fill("bad");
    await page.getByText("Modrinth search failed (500)").waitFor();
    expect(await page.getByText("No matches").count()).toBe(0);
  }, SLOW_TEST_MS);

  it("shows nothing for the fields a hit lacks, on Browse and on Discover", async () => {
    const modrinth = new FakeModrinth();
    const bare = { ...modrinthHit("bare", { title: "Bare pack" }), follows: undefined, author: undefined, downloads: undefined, description: undefined };
    modrinth.search = () => ({ body: { hits: [bare, modrinthHit("full", { title: "Full pack" })] } });
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    const bareCard = page.locator('[data-project="bare"]');
    await bareCard.waitFor();
    const text = await bareCard.innerText();
    expect(text).not.toMatch(/undefined|NaN|\bby\b/);
    expect(text.match(/—/g)).toHaveLength(2);
    expect(await page.locator('[data-project="full"]').innerText()).toContain("by full-author");

    await showTab(page, "discover");
    const fresh = section(page, "Fresh updates").getByRole("button", { name: /Bare pack/ });
    await fresh.waitFor();
    expect(await fresh.innerText()).toBe("Bare pack\n3h ago");
    const featured = section(page, "Featured Modpacks").getByRole("button", { name: /Bare pack/ });
    expect(await featured.innerText()).not.toMatch(/undefined|NaN|\bby\b/);
  }, SLOW_TEST_MS);

  it("marks favourites with the heart, counts them on the sidebar and keeps them across a reload", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("one"), modrinthHit("two", { license: "CC-BY-ND-4.0" }), modrinthHit("three", { license: null })] } });
    const session = await openWith(modrinth);
    const { page } = session;
    await showTab(page, "browse");
    const card = (id: string) => page.locator(`[data-project="${id}"]`);
    await card("three").waitFor();
    await card("one").getByRole("button", { name: "Favorite", exact: true }).click();
    await card("three").getByRole("button", { name: "Favorite", exact: true }).click();
    expect(await page.getByRole("dialog", { name: "Modrinth project" }).count()).toBe(0);
    await expect.poll(() => page.getByTestId("badge-browse").innerText(), patient).toBe("2");
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.favorites")))!)).toEqual(["three", "one"]);

    expect(await card("two").locator('[data-tier="no-redistribution"]').innerText()).toBe("NO DERIVATIVES");
    expect(await card("three").locator("[data-tier]").count()).toBe(0);

    await page.reload();
    await modrinth.attach(session);
    await showTab(page, "browse");
    await card("one").getByRole("button", { name: "Unfavorite" }).waitFor();
    await card("one").getByRole("button", { name: "Unfavorite" }).click();
    await expect.poll(() => page.getByTestId("badge-browse").innerText(), patient).toBe("1");
  }, SLOW_TEST_MS);
});

describe("hits without a project id", () => {
  const withoutId = (n: number) => ({ ...modrinthHit(`nobody${n}`, { title: `Nobody ${n}` }), project_id: undefined });

  it("are never favourited, installed or mixed up with one another", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: Array.from({ length: 5 }, (_, n) => withoutId(n)) } });
    const { page, pageErrors } = await openWith(modrinth);
    await showTab(page, "browse");
    const cards = page.getByRole("button", { name: /^Nobody \d$/ });
    await expect.poll(() => cards.count(), patient).toBe(5);

    const hearts = page.getByRole("button", { name: "Favorite", exact: true });
    const installs = page.locator("[data-status]");
    for (const [controls, action] of [[hearts, "favorite"], [installs, "install"]] as const) {
      expect(await controls.count()).toBe(5);
      for (const control of await controls.all()) {
        expect(await control.getAttribute("aria-disabled")).toBe("true");
        expect(await control.getAttribute("title")).toBe(`Can't ${action}: Modrinth sent this result without its project id.`);
      }
    }
    // Pressed all the same (the driver would wait for them to become enabled).
    await hearts.nth(2).click({ force: true });
    await installs.nth(3).click({ force: true });
    // Nothing was marked, stored, queued or opened.
    expect(await page.getByRole("button", { name: "Unfavorite" }).count()).toBe(0);
    expect(await page.evaluate(() => localStorage.getItem("modpack.launcher.favorites"))).toBe("[]");
    expect(await page.getByTestId("toast").count()).toBe(0);
    expect(JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.library"))) ?? '{"downloads":[]}').downloads).toEqual([]);
    expect(await page.getByRole("dialog", { name: "Modrinth project" }).count()).toBe(0);

    // Discover's rows offer no install for them either.
    await showTab(page, "discover");
    const rowInstalls = page.getByRole("region", { name: "Popular Modpacks" }).locator("[data-status]");
    await expect.poll(() => rowInstalls.count(), patient).toBe(5);
    expect(await rowInstalls.evaluateAll((buttons) => buttons.map((button) => button.getAttribute("aria-disabled")))).toEqual(Array(5).fill("true"));
    await rowInstalls.first().click({ force: true });
    expect(await page.getByTestId("toast").count()).toBe(0);
    expect(pageErrors).toEqual([]);
  }, SLOW_TEST_MS);
});

describe("the project drawer", () => {
  const hostileBody = [
    "# Sky Islands",
    "",
    "<script>window.__ranScript = true</script>",
    '<img src="x" onerror="window.__ranScript = true">',
    "[click me](javascript:window.__ranScript=true) and **bold** text",
    "",
    "",
    "",
    "",
    "![shot](https://cdn.example/shot.png)<b>end</b>",
  ].join("\n");

  it("shows a hostile body as plain text: nothing runs and nothing links", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("sky")] } });
    modrinth.project = (slug) => ({
      body: modrinthProject(slug, {
        body: hostileBody,
        source_url: "javascript:window.__ranScript=true",
        wiki_url: "https://wiki.example/sky",
        discord_url: null,
        gallery: [{ url: "javascript:window.__ranScript=true", title: "bad", featured: false }, { url: "https://cdn.example/g.png", title: "good", featured: true }],
        license: { id: "LicenseRef-Custom", name: "Custom", url: "javascript:window.__ranScript=true" },
      }),
    });
    modrinth.versions = () => ({
      body: [
        modrinthVersion("a", { files: [{ url: "https://cdn.example/first.mrpack", size: 1536, primary: false }, { url: "https://cdn.example/second.mrpack", size: 3_145_728, primary: false }] }),
        modrinthVersion("b", { files: [], version_type: "alpha" }),
      ],
    });
    const { page, pageErrors } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.locator('[data-project="sky"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByRole("region", { name: "About" }).waitFor();

    const about = await drawer.getByRole("region", { name: "About" }).locator("p").innerText();
    expect(about).toContain("Sky Islands");
    expect(about).toContain("click me and bold text");
    expect(about).not.toContain("<script>");
    expect(about).not.toMatch(/\n\n\n/);
    expect(await page.evaluate(() => (window as { __ranScript?: boolean }).__ranScript)).toBeUndefined();
    const hrefs = await page.locator("a[href]").evaluateAll((anchors) => anchors.map((a) => [a.getAttribute("href"), a.getAttribute("rel")]));
    expect(hrefs.every(([href]) => /^https?:/.test(href!))).toBe(true);
    expect(hrefs.every(([, rel]) => rel === "noopener noreferrer")).toBe(true);
    expect(await drawer.getByRole("button", { name: "Source" }).count()).toBe(0);
    await drawer.getByRole("button", { name: "Wiki" }).waitFor();
    expect(await drawer.getByText("Full text →").count()).toBe(0);

    const versions = drawer.getByRole("region", { name: "Recent versions" });
    expect(await versions.getByText("2 total").count()).toBe(1);
    const first = versions.locator('[data-version="a"]');
    expect(await first.innerText()).toContain("1.5 KB");
    const second = versions.locator('[data-version="b"]');
    expect(await second.getByRole("button", { name: "Get" }).count()).toBe(0);
    expect(await second.innerText()).toContain("ALPHA");

    await recordWindowOpens(page);
    await first.getByRole("button", { name: "Get" }).click();
    expect(await windowOpens(page)).toEqual(["https://cdn.example/first.mrpack"]);
    expect(pageErrors).toEqual([]);
  }, SLOW_TEST_MS);

  it("shows the first failure of a missing project with the header still Loading..., and closes on Escape", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("gone")] } });
    modrinth.project = () => ({ status: 404, delayMs: 300 });
    modrinth.versions = () => ({ status: 404 });
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.locator('[data-project="gone"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByText("Modrinth versions failed (404)").waitFor();
    expect(await drawer.getByText("Loading...").count()).toBe(1);
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
  }, SLOW_TEST_MS);

  it("keeps the search field behind the open drawer out of the keys' reach; Escape closes the drawer", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("sky")] } });
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    const field = page.getByPlaceholder("Search for modpacks");
    await field.fill("sky");
    await page.locator('[data-project="sky"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByText("sky-slug description").waitFor();
    // The search shortcuts cannot take the focus out of the drawer to the page under it.
    for (const key of ["Control+k", "/"]) {
      await page.keyboard.press(key);
      expect(await drawer.evaluate((panel) => panel.contains(document.activeElement)), key).toBe(true);
    }
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    expect(await field.inputValue()).toBe("sky");
  }, SLOW_TEST_MS);

  it("shows the project's initials where its icon cannot be loaded, and a gallery picture's title where it cannot", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("sky")] } });
    // Every outside address but Modrinth's API is refused: the pictures' host cannot be reached.
    const gallery = [
      { url: "https://cdn.modrinth.com/data/sky/images/valley.png", title: "The valley at dusk", featured: true },
      { url: "https://cdn.modrinth.com/data/sky/images/untitled.png", featured: false },
    ];
    modrinth.project = (slug) => ({ body: modrinthProject(slug, { title: "Sky Islands", icon_url: "https://cdn.modrinth.com/data/sky/icon.png", gallery }) });
    const { page, blocked } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.locator('[data-project="sky"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByTestId("project-initials").waitFor();
    expect(await drawer.getByTestId("project-initials").innerText()).toBe("SK");
    expect(blocked).toContain("https://cdn.modrinth.com/data/sky/icon.png");
    await expect.poll(() => drawer.locator("img").count(), patient).toBe(0);
    expect(blocked).toEqual(expect.arrayContaining(gallery.map((image) => image.url)));
    // Each picture keeps its place and its link; the tile says what it showed, or, untitled, which
    // picture of the project it was: shown, and the link's name.
    const tiles = drawer.locator('a[href^="https://cdn.modrinth.com/data/sky/images/"]');
    expect(await tiles.evaluateAll((links) => links.map((link) => [link.textContent, (link as HTMLElement).offsetWidth, (link as HTMLElement).offsetHeight]))).toEqual([
      ["The valley at dusk", 192, 128],
      ["Screenshot 2 of Sky Islands", 192, 128],
    ]);
    for (const name of ["The valley at dusk", "Screenshot 2 of Sky Islands"]) expect(await drawer.getByRole("link", { name, exact: true }).count()).toBe(1);
  }, SLOW_TEST_MS);

  it("opens the project's page and installs with the first version's number", async () => {
    const modrinth = new FakeModrinth();
    modrinth.search = () => ({ body: { hits: [modrinthHit("sky")] } });
    modrinth.versions = () => ({ body: [modrinthVersion("v2", { version_number: "" }), modrinthVersion("v1")] });
    const { page } = await openWith(modrinth);
    await showTab(page, "browse");
    await page.locator('[data-project="sky"]').click();
    const drawer = page.getByRole("dialog", { name: "Modrinth project" });
    await drawer.getByRole("button", { name: "Install pack" }).click();
    await page.getByTestId("toast").filter({ hasText: "Install started" }).waitFor();
    await expect.poll(() => drawer.getByRole("button", { name: /Queued|%|Installed/ }).count(), patient).toBe(1);
    const library = JSON.parse((await page.evaluate(() => localStorage.getItem("modpack.launcher.library")))!);
    // An empty first version number falls back to the project's last game version; Browse gives no author.
    expect(library.downloads[0]).toMatchObject({ packId: "sky-slug-id", slug: "sky-slug", author: "", version: "1.20.1" });

    await recordWindowOpens(page);
    await drawer.getByRole("button", { name: "Modrinth", exact: true }).click();
    expect(await windowOpens(page)).toEqual([outsideAddress("modrinthSiteBase", "/modpack/sky-slug")]);
  }, SLOW_TEST_MS);
});

describe("Discover while the text changes", () => {
  // The opacity each tile, row and item of the three sections is first drawn with, by its text:
  // an element that enters starts transparent. Installed before the page's scripts run.
  async function recordFirstOpacity(context: BrowserContext) {
    await context.addInitScript(() => {
      const first: Record<string, string> = {};
      Object.assign(window, { __firstOpacity: first });
      const take = (element: Element) => {
        if (!(element instanceof HTMLElement) || !element.closest("section[aria-label]")) return;
        const text = element.textContent ?? "";
        if (text && !(text in first)) first[text] = element.style.opacity;
      };
      new MutationObserver((changes) => {
        for (const change of changes) {
          for (const node of change.addedNodes) {
            if (!(node instanceof Element)) continue;
            for (const element of [node, ...node.querySelectorAll("*")]) if (element.matches("[data-project], li")) take(element);
          }
        }
      }).observe(document, { childList: true, subtree: true });
    });
  }
  const firstOpacity = (page: Page) => page.evaluate(() => (window as unknown as { __firstOpacity: Record<string, string> }).__firstOpacity);

  it("draws an answer to the typing in place, while the tab's first answer comes in with its entrance", async () => {
    const page = await openDiscoverWatched(recordFirstOpacity);
    await page.getByPlaceholder("Search for modpacks").pressSequentially("abc", { delay: 20 });
    await sectionsAnswered(page, "abc");

    // The opacity each was first drawn with (none set: fully there).
    const seen = await firstOpacity(page);
    const first = (text: string) => Number(Object.entries(seen).find(([shown]) => shown.includes(text))?.[1] || 1);
    for (const index of ["follows", "downloads", "updated"]) {
      expect(first(`${index}-none title`), index).toBeLessThan(0.5);
      expect(first(`${index}-abc title`), index).toBe(1);
    }
    // Drawn in place, it is at rest at once: nothing of it moves.
    const tile = section(page, "Featured Modpacks").locator('[data-project="follows-abc"]');
    expect(await tile.evaluate((element) => [getComputedStyle(element).opacity, element.getAnimations().length])).toEqual(["1", 0]);
  }, SLOW_TEST_MS);

  // Every hit title any of the three sections ever drew; for each search the page sent, its text
  // and the event the page was dispatching when it sent it; and the texts of the searches answered.
  // Installed before the page's scripts run.
  async function recordSearchesAndTitles(context: BrowserContext) {
    await context.addInitScript(() => {
      const titles = new Set<string>();
      const sent: { query: string; during: string | null }[] = [];
      const answered: string[] = [];
      Object.assign(window, { __titles: titles, __sent: sent, __answered: answered });
      new MutationObserver(() => {
        for (const section of document.querySelectorAll("section[aria-label]")) {
          for (const match of section.textContent?.matchAll(/(?:follows|downloads|updated)-\w+ title/g) ?? []) titles.add(match[0]);
        }
      }).observe(document, { childList: true, subtree: true, characterData: true });
      const fetchOfPage = window.fetch;
      window.fetch = (input, init) => {
        const url = new URL(input instanceof Request ? input.url : String(input));
        if (!url.pathname.endsWith("/search")) return fetchOfPage(input, init);
        const query = url.searchParams.get("query") ?? "";
        sent.push({ query, during: window.event?.type ?? null });
        return fetchOfPage(input, init).then((response) => {
          answered.push(query);
          return response;
        });
      };
    });
  }
  const drawnTitles = (page: Page) =>
    page.evaluate(() => [...(window as unknown as { __titles: Set<string> }).__titles].filter((title) => !title.endsWith("-none title")).sort());

  it("sends each key's searches from that key's input event, and draws no answer until the keys pause", async () => {
    const page = await openDiscoverWatched(recordSearchesAndTitles);
    // The page's clock moves only as the test says: 40 ms from one key to the next.
    await freezeClock(page);
    const answered = (text: string) => page.evaluate((query) => (window as unknown as { __answered: string[] }).__answered.filter((sent) => sent === query).length, text);
    await page.getByPlaceholder("Search for modpacks").focus();
    for (const text of ["a", "ab", "abc"]) {
      if (text !== "a") await page.clock.runFor(40);
      await page.keyboard.press(text.at(-1)!);
      // Each key's three answers come in before the next key (the fake answers at once)...
      await expect.poll(() => answered(text), patient).toBe(3);
      await new Promise((resolve) => setTimeout(resolve, 300));
    }
    const sent = await page.evaluate(() => (window as unknown as { __sent: { query: string; during: string | null }[] }).__sent.filter((search) => search.query));
    expect(sent).toEqual(["a", "ab", "abc"].flatMap((query) => [0, 1, 2].map(() => ({ query, during: "input" }))));
    // ...and none is drawn while the keys may still come: an answer drawn between two keys would
    // hold the next key, and its searches, behind its drawing.
    expect(await drawnTitles(page)).toEqual([]);

    // Once the keys pause, the last key's answers.
    await page.clock.runFor(100);
    await sectionsAnswered(page, "abc");
    expect(await drawnTitles(page)).toEqual(["downloads-abc title", "follows-abc title", "updated-abc title"]);
  }, SLOW_TEST_MS);
});
