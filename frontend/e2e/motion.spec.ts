import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { freezeClock, pauseClock, usePageHarness } from "./harness";
import { FakeModrinth } from "./modrinthFake";

const harness = usePageHarness();
const SLOW_TEST_MS = 90_000;

/** Each stepped motion's element, by its marker, with the look the motions wrote on it. */
function motionFrames(page: Page) {
  return page.evaluate(() =>
    [...document.querySelectorAll<HTMLElement>("[data-endless]")].map((element) => `${element.dataset.endless}: ${element.style.opacity} ${element.style.transform}`),
  );
}

/**
 * Whether the stepped motions change what they show over 1.2 s of the page's (test) clock, looked
 * at every 0.3 s: a motion whose cycle is a whole second would look the same a second later.
 */
async function moves(page: Page) {
  const before = JSON.stringify(await motionFrames(page));
  let moved = false;
  for (let look = 0; look < 4; look++) {
    await page.clock.runFor(300);
    moved ||= JSON.stringify(await motionFrames(page)) !== before;
  }
  return moved;
}

/** The CSS animations without end still running (the splash's, the placeholders'). */
function endlessCssAnimations(page: Page) {
  return page.evaluate(() => document.getAnimations().filter((animation) => animation.effect?.getTiming().iterations === Infinity && animation.playState === "running").length);
}

/**
 * From now on records each change of a moving element's look, with the page's time, its marker
 * (or "slide", "dot") and the property changed.
 */
function recordStyleWrites(page: Page) {
  return page.evaluate(() => {
    const writes: { what: string; at: number; property: string; value: string }[] = [];
    (window as unknown as { __styleWrites: typeof writes }).__styleWrites = writes;
    const last = new Map<Element, Record<string, string>>();
    const properties = ["opacity", "transform", "width"] as const;
    const look = (element: HTMLElement) => Object.fromEntries(properties.map((property) => [property, element.style[property]]));
    const watched = "[data-endless], [data-slide], [aria-label^='Slide ']";
    for (const element of document.querySelectorAll<HTMLElement>(watched)) last.set(element, look(element));
    // The test's clock lets the page's tasks finish between its timers: each change is seen at its own time.
    new MutationObserver((records) => {
      for (const record of records) {
        const element = record.target as HTMLElement;
        if (!element.matches(watched)) continue;
        const now = look(element);
        const before = last.get(element) ?? {};
        last.set(element, now);
        const what = element.dataset.endless ?? (element.dataset.slide !== undefined ? "slide" : "dot");
        for (const property of properties) if (now[property] !== before[property]) writes.push({ what, at: performance.now(), property, value: now[property] });
      }
    }).observe(document.body, { attributes: true, attributeFilter: ["style"], subtree: true });
  });
}

function styleWrites(page: Page) {
  return page.evaluate(() => (window as unknown as { __styleWrites: { what: string; at: number; property: string; value: string }[] }).__styleWrites);
}

/**
 * The live effects a step of the endless motions would draw again: a filter, backdrop filter or
 * shadow on a moving element or inside it, and a filter or backdrop filter on what holds it.
 */
function liveEffectsOfMotions(page: Page) {
  return page.evaluate(() => {
    const found: string[] = [];
    const note = (element: Element, what: string, properties: ("filter" | "backdropFilter" | "boxShadow")[]) => {
      const style = getComputedStyle(element);
      for (const property of properties) if (style[property] !== "none") found.push(`${what} ${element.tagName.toLowerCase()}.${element.className}: ${property} ${style[property]}`);
    };
    for (const moving of document.querySelectorAll("[data-endless]")) {
      const what = (moving as HTMLElement).dataset.endless ?? "?";
      for (const element of [moving, ...moving.querySelectorAll("*")]) note(element, what, ["filter", "backdropFilter", "boxShadow"]);
      for (let holder = moving.parentElement; holder; holder = holder.parentElement) note(holder, `${what} holder`, ["filter", "backdropFilter"]);
    }
    return [...new Set(found)];
  });
}

/** The window losing or taking back the focus, as the web view tells the page. */
function windowFocus(page: Page, focused: boolean) {
  return page.evaluate((focus) => window.dispatchEvent(new FocusEvent(focus ? "focus" : "blur")), focused);
}

/** The window hidden (minimised) or shown again. */
function windowShown(page: Page, shown: boolean) {
  return page.evaluate((visible) => {
    Object.defineProperty(document, "visibilityState", { configurable: true, get: () => (visible ? "visible" : "hidden") });
    document.dispatchEvent(new Event("visibilitychange"));
  }, shown);
}

async function openDiscover(options: Parameters<typeof harness.open>[0] = {}) {
  const modrinth = new FakeModrinth();
  const session = await harness.open({ storage: { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "discover" }) }, ...options });
  await modrinth.attach(session);
  const { page } = session;
  await page.locator('[data-testid="tab-view"][data-tab="discover"]').waitFor();
  // The hero's embers, the logo's disc and float, and the sidebar's "Live" dot.
  await expect.poll(async () => (await motionFrames(page)).length).toBeGreaterThanOrEqual(18 + 2 + 1);
  return session;
}

/** The page's clock frozen, and the motions' own clock set going on it by a rest and a return. */
async function onTestClock(page: Page) {
  await freezeClock(page);
  await windowFocus(page, false);
  await windowFocus(page, true);
}

describe("the endless motions and the window", () => {
  it("hold still while the window lacks the focus or is hidden, and go on when it is back in front", async () => {
    const { page, pageErrors } = await openDiscover();
    await onTestClock(page);
    expect(await moves(page)).toBe(true);

    await windowFocus(page, false);
    expect(await moves(page)).toBe(false);
    // A held motion keeps its frame: the logo still floats where it stopped.
    const logo = (await motionFrames(page)).find((frame) => frame.startsWith("float:"));
    expect(logo).toMatch(/translateY\(-?[\d.]+px\)/);
    const markers = new Set((await motionFrames(page)).map((frame) => frame.split(":")[0]));
    expect([...markers]).toEqual(expect.arrayContaining(["particle", "ember-pulse", "float", "ping"]));

    await windowFocus(page, true);
    expect(await moves(page)).toBe(true);

    await windowShown(page, false);
    expect(await moves(page)).toBe(false);
    await windowShown(page, true);
    expect(await moves(page)).toBe(true);

    // Hidden and unfocused at once: back in front only when both are back.
    await windowFocus(page, false);
    await windowShown(page, false);
    await windowFocus(page, true);
    expect(await moves(page)).toBe(false);
    await windowShown(page, true);
    expect(await moves(page)).toBe(true);
    expect(pageErrors).toEqual([]);
  }, SLOW_TEST_MS);

  it("step without a live filter or shadow on the hero, the logo or what holds them, and with no CSS animation running", async () => {
    const { page } = await openDiscover();
    expect(await liveEffectsOfMotions(page)).toEqual([]);
    // A CSS animation would keep the window's display link ticking between the steps.
    await expect.poll(() => endlessCssAnimations(page)).toBe(0);
    const signIn = await harness.open({ startIn: "sign-in" });
    await expect.poll(async () => (await motionFrames(signIn.page)).length).toBeGreaterThanOrEqual(2);
    expect(await liveEffectsOfMotions(signIn.page)).toEqual([]);
    await expect.poll(() => endlessCssAnimations(signIn.page)).toBe(0);
  }, SLOW_TEST_MS);

  it("hold still on the sign-in screen and on Servers too", async () => {
    const { page } = await harness.open({ startIn: "sign-in" });
    await page.getByTestId("preview-button").waitFor();
    await expect.poll(async () => (await motionFrames(page)).length).toBeGreaterThanOrEqual(2);
    await onTestClock(page);
    expect(await moves(page)).toBe(true);
    await windowFocus(page, false);
    expect(await moves(page)).toBe(false);
    await windowFocus(page, true);
    expect(await moves(page)).toBe(true);

    await page.clock.resume();
    await page.getByTestId("preview-button").click();
    await page.locator('[data-nav="servers"]').click();
    await page.getByTestId("servers-tab").waitFor();
    await pauseClock(page);
    // The window in front again, whatever the browser told the page meanwhile.
    await windowFocus(page, true);
    await expect.poll(async () => (await motionFrames(page)).filter((frame) => frame.startsWith("status-pulse:")).length).toBeGreaterThan(0);
    expect(await moves(page)).toBe(true);
    await windowFocus(page, false);
    expect(await moves(page)).toBe(false);
  }, SLOW_TEST_MS);

  it("step on the even beats, the sidebar's \"Live\" dot half a beat after them, across a rest", async () => {
    const { page } = await openDiscover();
    await onTestClock(page);
    await recordStyleWrites(page);
    // Each motion's steps in the two-beat grid of 250 ms: the hero's on one place of it, the
    // "Live" dot's a quarter of the grid (half a beat) after, on every beat.
    const places = async () => {
      const writes = await styleWrites(page);
      const place = (at: number, grid: number) => Math.round(((at % grid) + grid) % grid) % grid;
      const hero = writes.filter((write) => ["particle", "ember-pulse", "float"].includes(write.what));
      const live = writes.filter((write) => write.what === "ping");
      writes.length = 0;
      await page.evaluate(() => ((window as unknown as { __styleWrites: unknown[] }).__styleWrites.length = 0));
      return { hero: [...new Set(hero.map((write) => place(write.at, 250)))], live: [...new Set(live.map((write) => place(write.at - 62.5, 125)))], heroSteps: hero.length, liveSteps: live.length };
    };
    const expectOnBeat = (seen: Awaited<ReturnType<typeof places>>) => {
      expect(seen.heroSteps).toBeGreaterThan(0);
      expect(seen.liveSteps).toBeGreaterThan(0);
      expect(seen.hero).toHaveLength(1);
      expect(seen.live).toEqual([seen.hero[0] % 125]);
    };
    await page.clock.runFor(3000);
    expectOnBeat(await places());
    await windowFocus(page, false);
    await page.clock.runFor(90);
    await windowFocus(page, true);
    await page.clock.runFor(3000);
    expectOnBeat(await places());
  }, SLOW_TEST_MS);

  it("change the hero's slide by fading out 12 px up and in from 12 px below, 0.45 s each, stepped with the beat", async () => {
    const { page } = await openDiscover();
    await onTestClock(page);
    await page.clock.runFor(500);
    await recordStyleWrites(page);
    await page.getByRole("button", { name: "Next slide" }).click();
    const start = await page.evaluate(() => performance.now());
    await page.clock.runFor(1500);
    expect(await page.locator("[data-slide]").getAttribute("data-slide")).toBe("fresh-updates");
    const writes = (await styleWrites(page)).filter((write) => write.what === "slide");
    const transforms = writes.filter((write) => write.property === "transform");
    const opacities = writes.filter((write) => write.property === "opacity").map((write) => Number(write.value));
    // Out to 12 px up, then in from 12 px below, eased out (the first step of each is the largest).
    const rise = (value: string) => Number(/translateY\((-?[\d.]+)px\)/.exec(value)?.[1]);
    const leaveEnd = transforms.findIndex((write) => rise(write.value) === -12);
    expect(leaveEnd).toBeGreaterThan(0);
    expect(rise(transforms[leaveEnd + 1].value)).toBe(12);
    expect(rise(transforms.at(-1)!.value)).toBe(0);
    expect(opacities[leaveEnd]).toBe(0);
    expect(opacities.at(-1)).toBe(1);
    expect(1 - opacities[0]).toBeGreaterThan(opacities[0] - opacities[1]);
    // 0.45 s each, at 24 steps a second, none of them on the "Live" dot's offbeat.
    const leaveMs = transforms[leaveEnd].at - start;
    const enterMs = transforms.at(-1)!.at - transforms[leaveEnd + 1].at;
    expect(leaveMs).toBeGreaterThanOrEqual(450 - 41.7);
    expect(leaveMs).toBeLessThanOrEqual(450 + 41.7);
    expect(enterMs).toBeGreaterThanOrEqual(450 - 41.7);
    expect(enterMs).toBeLessThanOrEqual(450 + 41.7);
    for (let n = 1; n <= leaveEnd; n++) expect(transforms[n].at - transforms[n - 1].at).toBeCloseTo(125 / 3, 0);
    // The dots: the new one widens to 24 px over 0.3 s, on the same steps as the text.
    const widths = (await styleWrites(page)).filter((write) => write.what === "dot" && write.property === "width");
    expect(widths.map((write) => write.value)).toContain("24px");
    expect(widths.map((write) => write.value)).toContain("6px");
    const textSteps = new Set(writes.map((write) => Math.round(write.at)));
    expect(widths.filter((write) => !textSteps.has(Math.round(write.at)))).toEqual([]);
  }, SLOW_TEST_MS);

  it("keep the hero's slide while the window rests, and its beat once it is back", async () => {    const { page } = await openDiscover();
    // The page's timers from here on move with the test's clock (which also runs on by itself).
    await page.clock.install();
    // Discover is mounted again under that clock: Settings is shown first, so the old view has gone.
    await page.locator('[data-nav="settings"]').click();
    await page.locator('[data-testid=tab-view][data-tab="settings"]').waitFor();
    await page.locator('[data-nav="discover"]').click();
    await page.locator('[data-testid=tab-view][data-tab="discover"]').waitFor();
    // The slide shown is the one whose dot is current (the text's cross-fade follows it).
    const slide = () => page.locator('[aria-roledescription="carousel"] [aria-current="true"]').getAttribute("aria-label");
    expect(await slide()).toBe("Slide 1");
    await windowFocus(page, false);
    await page.clock.runFor(7000);
    expect(await slide()).toBe("Slide 1");
    await windowFocus(page, true);
    await page.clock.runFor(7000);
    expect(await slide()).toBe("Slide 2");
  }, SLOW_TEST_MS);
});

describe("the desktop's reduced-motion setting", () => {
  /** Whether no stepped motion has written a look of its own on its element. */
  const allStill = async (page: Page) => (await motionFrames(page)).every((frame) => /^[\w-]+: {2}$/.test(frame));

  it("with it, nothing moves without end, the animated logo shows at once and a slide changes at once", async () => {
    const signIn = await harness.open({ startIn: "sign-in" });
    await signIn.page.emulateMedia({ reducedMotion: "reduce" });
    await signIn.page.reload();
    await signIn.page.getByTestId("preview-button").waitFor();
    expect(await signIn.page.locator("[data-endless]").count()).toBeGreaterThanOrEqual(2);
    expect(await allStill(signIn.page)).toBe(true);

    const { page } = await openDiscover();
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.reload();
    await page.locator('[data-testid="tab-view"][data-tab="discover"]').getByAltText("Tarnwicking").waitFor();
    await onTestClock(page);
    expect(await allStill(page)).toBe(true);
    expect(await moves(page)).toBe(false);
    expect(await endlessCssAnimations(page)).toBe(0);
    // The logo's entrance is skipped: it stands at its full opacity, unscaled and unturned, from its first frame.
    const entrance = await page.locator('[data-endless="float"]').evaluate((float) => {
      const wrapper = getComputedStyle(float.parentElement!);
      return { opacity: wrapper.opacity, transform: wrapper.transform };
    });
    expect(entrance).toEqual({ opacity: "1", transform: "none" });
    // The clock stands still: the next text is there with no step of a fade.
    await page.getByRole("button", { name: "Next slide" }).click();
    await expect.poll(() => page.locator("[data-slide]").getAttribute("data-slide")).toBe("fresh-updates");
    expect(await allStill(page)).toBe(true);
  }, SLOW_TEST_MS);

  it("without it, the endless motions run, and they stop when the desktop asks for it", async () => {
    const { page } = await openDiscover();
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await page.reload();
    await page.locator('[data-testid="tab-view"][data-tab="discover"]').waitFor();
    await onTestClock(page);
    expect(await moves(page)).toBe(true);
    await page.emulateMedia({ reducedMotion: "reduce" });
    await expect.poll(() => allStill(page)).toBe(true);
    expect(await moves(page)).toBe(false);
  }, SLOW_TEST_MS);
});
