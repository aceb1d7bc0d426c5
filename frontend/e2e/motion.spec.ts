import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { usePageHarness } from "./harness";
import { FakeModrinth } from "./modrinthFake";

const harness = usePageHarness();
const SLOW_TEST_MS = 90_000;

/** Every endless animation of the page (CSS or scripted), each as its element's marker and its play state. */
function endlessAnimations(page: Page) {
  return page.evaluate(() =>
    document
      .getAnimations()
      .filter((animation) => animation.effect?.getTiming().iterations === Infinity)
      .map((animation) => {
        const target = (animation.effect as KeyframeEffect | null)?.target as HTMLElement | null;
        return { what: target?.dataset.endless ?? target?.className ?? "?", state: animation.playState };
      }),
  );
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

async function playStates(page: Page) {
  return [...new Set((await endlessAnimations(page)).map((animation) => animation.state))].sort();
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
  await expect.poll(async () => (await endlessAnimations(page)).length).toBeGreaterThanOrEqual(18 + 2 + 1);
  return session;
}

describe("the endless motions and the window", () => {
  it("hold still while the window lacks the focus or is hidden, and go on when it is back in front", async () => {
    const { page, pageErrors } = await openDiscover();
    await windowFocus(page, true);
    expect(await playStates(page)).toEqual(["running"]);

    await windowFocus(page, false);
    expect(await playStates(page)).toEqual(["paused"]);
    const markers = new Set((await endlessAnimations(page)).map((animation) => animation.what));
    expect([...markers]).toEqual(expect.arrayContaining(["particle", "ember-pulse", "float"]));
    // A paused motion keeps its frame: the logo's float stays where it stopped across frames.
    const floatAt = () =>
      page.evaluate(() => new Promise<string>((done) => requestAnimationFrame(() => done(getComputedStyle(document.querySelector('[data-endless="float"]')!).transform))));
    const held = await floatAt();
    for (let frame = 0; frame < 5; frame++) expect(await floatAt()).toBe(held);

    await windowFocus(page, true);
    expect(await playStates(page)).toEqual(["running"]);

    await windowShown(page, false);
    expect(await playStates(page)).toEqual(["paused"]);
    await windowShown(page, true);
    expect(await playStates(page)).toEqual(["running"]);

    // Hidden and unfocused at once: back in front only when both are back.
    await windowFocus(page, false);
    await windowShown(page, false);
    await windowFocus(page, true);
    expect(await playStates(page)).toEqual(["paused"]);
    await windowShown(page, true);
    expect(await playStates(page)).toEqual(["running"]);
    expect(pageErrors).toEqual([]);
  }, SLOW_TEST_MS);

  it("step without a live filter or shadow on the hero, the logo or what holds them", async () => {
    const { page } = await openDiscover();
    expect(await liveEffectsOfMotions(page)).toEqual([]);
    const signIn = await harness.open({ startIn: "sign-in" });
    await expect.poll(async () => (await endlessAnimations(signIn.page)).length).toBeGreaterThanOrEqual(2);
    expect(await liveEffectsOfMotions(signIn.page)).toEqual([]);
  }, SLOW_TEST_MS);

  it("hold still on the sign-in screen and on Servers too", async () => {
    const { page } = await harness.open({ startIn: "sign-in" });
    await page.getByTestId("preview-button").waitFor();
    await expect.poll(async () => (await endlessAnimations(page)).length).toBeGreaterThanOrEqual(2);
    await windowFocus(page, false);
    expect(await playStates(page)).toEqual(["paused"]);
    await windowFocus(page, true);
    expect(await playStates(page)).toEqual(["running"]);

    await page.getByTestId("preview-button").click();
    await page.locator('[data-nav="servers"]').click();
    await page.getByTestId("servers-tab").waitFor();
    await windowFocus(page, false);
    expect(await playStates(page)).toEqual(["paused"]);
  }, SLOW_TEST_MS);

  it("step on the even beats, the sidebar's \"Live\" dot half a beat after the rest, across a rest and on a later view", async () => {
    const { page } = await openDiscover();
    await windowFocus(page, true);
    // Each running endless motion's place in the two-beat grid (its steps fall on start + delay
    // plus whole beats), by whether it is marked to step off the beat.
    const phases = () =>
      page.evaluate(() =>
        document
          .getAnimations()
          .filter((animation) => animation.effect?.getTiming().iterations === Infinity && typeof animation.startTime === "number")
          .map((animation) => {
            const target = (animation.effect as KeyframeEffect).target as HTMLElement;
            const at = (Number(animation.startTime) + Number(animation.effect!.getTiming().delay)) % 250;
            return { offbeat: target.hasAttribute("data-offbeat"), phase: Math.round(at < 0 ? at + 250 : at) % 250 };
          }),
      );
    const grouped = async () => {
      const seen = await phases();
      return {
        on: [...new Set(seen.filter((each) => !each.offbeat).map((each) => each.phase))],
        off: [...new Set(seen.filter((each) => each.offbeat).map((each) => each.phase))],
      };
    };
    await expect.poll(grouped).toEqual({ on: [0], off: [63] });
    await windowFocus(page, false);
    await page.waitForTimeout(90);
    await windowFocus(page, true);
    await expect.poll(grouped).toEqual({ on: [0], off: [63] });
    // Servers' status dots come up later, and step with the hero's beat, apart from the "Live" dot.
    await page.locator('[data-nav="servers"]').click();
    await page.getByTestId("servers-tab").waitFor();
    await expect.poll(grouped).toEqual({ on: [0], off: [63] });
  }, SLOW_TEST_MS);

  it("keep the hero's slide while the window rests, and its beat once it is back", async () => {
    const { page } = await openDiscover();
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
  it("with it, nothing moves without end and the animated logo shows at once", async () => {
    const { page } = await openDiscover();
    await page.emulateMedia({ reducedMotion: "reduce" });
    await page.reload();
    await page.locator('[data-testid="tab-view"][data-tab="discover"]').getByAltText("Tarnwicking").waitFor();
    expect(await endlessAnimations(page)).toEqual([]);
    // The logo's entrance is skipped: it stands at its full opacity, unscaled and unturned, from its first frame.
    const entrance = await page.locator('[data-endless="float"]').evaluate((float) => {
      const wrapper = getComputedStyle(float.parentElement!);
      return { opacity: wrapper.opacity, transform: wrapper.transform };
    });
    expect(entrance).toEqual({ opacity: "1", transform: "none" });

    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await page.getByTestId("preview-button").waitFor();
    expect(await endlessAnimations(page)).toEqual([]);
  }, SLOW_TEST_MS);

  it("without it, the endless motions run", async () => {
    const { page } = await openDiscover();
    await page.emulateMedia({ reducedMotion: "no-preference" });
    await page.reload();
    await page.locator('[data-testid="tab-view"][data-tab="discover"]').waitFor();
    await windowFocus(page, true);
    await expect.poll(async () => (await endlessAnimations(page)).length).toBeGreaterThanOrEqual(21);
    expect(await playStates(page)).toEqual(["running"]);
  }, SLOW_TEST_MS);
});
