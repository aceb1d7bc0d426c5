import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import { FakeBridge, fakeSeal, outsideAddress, usePageHarness } from "./harness";
import { libraryStorage, storedPack } from "./libraryFixtures";

const harness = usePageHarness();

/** Where one element stood in one frame: its computed opacity and vertical offset. */
type Seen = { opacity: number; y: number };
type Frame = { views: (Seen & { tab: string })[]; cards: Seen[] };

const AT_REST: Seen = { opacity: 1, y: 0 };

/**
 * Records, in every animation frame from now on, the tab views and the pack cards as drawn;
 * `stop` ends the recording and gives its frames.
 */
async function recordFrames(page: Page) {
  await page.evaluate(() => {
    const seen = (element: Element) => {
      const style = getComputedStyle(element);
      return { opacity: Number(style.opacity), y: style.transform === "none" ? 0 : new DOMMatrixReadOnly(style.transform).m42 };
    };
    const frames: unknown[] = [];
    const w = window as unknown as { __frames: unknown[]; __recording: boolean };
    w.__frames = frames;
    w.__recording = true;
    const record = () => {
      frames.push({
        views: [...document.querySelectorAll<HTMLElement>("[data-testid=tab-view]")].map((view) => ({ tab: view.dataset.tab, ...seen(view) })),
        cards: [...document.querySelectorAll("[data-testid=pack-card]")].map(seen),
      });
      if (w.__recording) requestAnimationFrame(record);
    };
    requestAnimationFrame(record);
  });
  return {
    stop: () =>
      page.evaluate(() => {
        const w = window as unknown as { __frames: unknown[]; __recording: boolean };
        w.__recording = false;
        return w.__frames;
      }) as Promise<Frame[]>,
  };
}

/** Switches from Settings to My Modpacks (two packs) and gives the frames drawn until all is at rest. */
async function switchToModpacks(page: Page) {
  await page.locator('[data-testid=tab-view][data-tab="settings"]').waitFor();
  const recording = await recordFrames(page);
  await page.locator('[data-nav="modpacks"]').click();
  const cards = page.getByTestId("pack-card");
  await expect.poll(() => cards.count()).toBe(2);
  const atRest = (selector: string) =>
    page.locator(selector).evaluateAll((elements) => elements.every((element) => getComputedStyle(element).opacity === "1" && getComputedStyle(element).transform === "none"));
  await expect.poll(() => atRest('[data-testid=tab-view], [data-testid=pack-card]')).toBe(true);
  return recording.stop();
}

const storage = { "modpack.launcher.prefs": JSON.stringify({ defaultTab: "settings" }), ...libraryStorage([storedPack("a"), storedPack("b")]) };

const between = (value: number, low: number, high: number) => value > low && value < high;

describe("a tab switch", () => {
  it("moves the old view up and out, then brings the new one in from below, its cards one after the other", async () => {
    const { page, pageErrors } = await harness.open({ storage });
    const frames = await switchToModpacks(page);
    // Never two views at once: the new one comes in only after the old one has gone.
    expect(frames.every((frame) => frame.views.length <= 1)).toBe(true);
    const view = (frame: Frame, tab: string) => frame.views.find((each) => each.tab === tab);
    const leaving = frames.map((frame) => view(frame, "settings")).filter((seen) => seen && between(seen.opacity, 0, 1));
    const entering = frames.map((frame) => view(frame, "modpacks")).filter((seen) => seen && between(seen.opacity, 0, 1));
    expect(leaving.length).toBeGreaterThan(0);
    expect(entering.length).toBeGreaterThan(0);
    // Leaving: fading and moving up, never back; entering: fading in from below, never away.
    for (const seen of leaving) expect(between(seen!.y, -6.01, 0)).toBe(true);
    for (const seen of entering) expect(between(seen!.y, 0, 6.01)).toBe(true);
    for (let n = 1; n < leaving.length; n++) {
      expect(leaving[n]!.opacity).toBeLessThanOrEqual(leaving[n - 1]!.opacity);
      expect(leaving[n]!.y).toBeLessThanOrEqual(leaving[n - 1]!.y);
    }
    for (let n = 1; n < entering.length; n++) {
      expect(entering[n]!.opacity).toBeGreaterThanOrEqual(entering[n - 1]!.opacity);
      expect(entering[n]!.y).toBeLessThanOrEqual(entering[n - 1]!.y);
    }
    const shows = (tab: string) => frames.flatMap((frame, n) => (view(frame, tab) ? [n] : []));
    expect(Math.max(...shows("settings"))).toBeLessThan(Math.min(...shows("modpacks")));
    // Each card rises 10 px as it fades in, the second after the first.
    const firstMoving = (card: number) => frames.findIndex((frame) => frame.cards[card] && frame.cards[card].opacity > 0);
    const cardFrames = frames.flatMap((frame) => frame.cards);
    expect(cardFrames.some((seen) => between(seen.opacity, 0, 1) && between(seen.y, 0, 10.01))).toBe(true);
    expect(cardFrames.every((seen) => seen.y >= 0 && seen.y <= 10.01)).toBe(true);
    expect(firstMoving(0)).toBeGreaterThan(-1);
    expect(firstMoving(1)).toBeGreaterThanOrEqual(firstMoving(0));
    // At rest, nothing is left hinted to the compositor.
    const hints = await page.locator("[data-testid=tab-view], [data-testid=pack-card]").evaluateAll((elements) => elements.map((element) => getComputedStyle(element).willChange));
    expect(hints).toEqual(["auto", "auto", "auto"]);
    expect(pageErrors).toEqual([]);
  });

  it.each<["reduce" | "no-preference", boolean]>([
    ["reduce", false],
    ["no-preference", true],
  ])("with the desktop's reduced motion set to %s, moves the views and cards: %s", async (reducedMotion, moves) => {
    const { page } = await harness.open({ storage });
    await page.emulateMedia({ reducedMotion });
    await page.reload();
    const frames = await switchToModpacks(page);
    const drawn = frames.flatMap((frame) => [...frame.views.map(({ opacity, y }) => ({ opacity, y })), ...frame.cards]);
    expect(drawn.length).toBeGreaterThan(0);
    expect(drawn.some((seen) => seen.opacity !== AT_REST.opacity || seen.y !== AT_REST.y)).toBe(moves);
  });
});

/** An animation's start (null: none) and timing. */
type Played = { startedAt: number | null; timing: { duration: unknown; easing: unknown } | null };

/**
 * The sign-in card as drawn in each frame from its mount; the time its mount was seen, just after
 * the commit; and its entrance and its animated logo's, as they stood then.
 */
type CardRecord = Played & { mountedAt: number; logo: Played | null; frames: Seen[] };

/** Reloads onto the sign-in screen, recording its card in every frame until it is at rest. */
async function signInCardFrames(page: Page, reducedMotion: "reduce" | "no-preference") {
  await page.emulateMedia({ reducedMotion });
  await page.addInitScript(() => {
    const record: CardRecord = { mountedAt: -1, startedAt: null, timing: null, logo: null, frames: [] };
    (window as unknown as { __card: CardRecord }).__card = record;
    const card = () => document.querySelector<HTMLElement>("[data-testid=sign-in] > .grid");
    const frame = () => {
      const element = card();
      if (element) {
        const style = getComputedStyle(element);
        const y = style.transform === "none" ? 0 : new DOMMatrixReadOnly(style.transform).m42;
        record.frames.push({ opacity: Number(style.opacity), y });
        if (Number(style.opacity) === 1 && y === 0 && record.frames.length > 1) return;
      }
      requestAnimationFrame(frame);
    };
    new MutationObserver((_, observer) => {
      const element = card();
      if (!element) return;
      observer.disconnect();
      // A microtask: the commit that mounted the card, its layout effects included, has run.
      record.mountedAt = performance.now();
      const played = (animated: Element | null | undefined): Played => {
        const animation = animated?.getAnimations()[0];
        const start = animation?.startTime;
        const timing = animation?.effect?.getTiming();
        return { startedAt: typeof start === "number" ? start : null, timing: timing ? { duration: timing.duration, easing: timing.easing } : null };
      };
      Object.assign(record, played(element));
      record.logo = played(element.querySelector("[data-endless=float]")?.parentElement);
      requestAnimationFrame(frame);
    }).observe(document, { childList: true, subtree: true });
  });
  await page.reload();
  await page.getByTestId("preview-button").waitFor();
  await expect.poll(() => page.evaluate(() => (window as unknown as { __card: CardRecord }).__card.frames.at(-1))).toEqual(AT_REST);
  return page.evaluate(() => (window as unknown as { __card: CardRecord }).__card);
}

describe("the sign-in card", () => {
  it("fades in from 16 px below over 0.55 s, eased out, its logo over 0.8 s, on a clock started by the commit that mounts it", async () => {
    const { page, pageErrors } = await harness.open({ startIn: "sign-in" });
    const { mountedAt, startedAt, timing, logo, frames } = await signInCardFrames(page, "no-preference");
    // Already running when the commit ends: the first frame that draws the card, laying out its
    // text, is spent inside the entrance rather than before it; that frame still shows it entering.
    expect(startedAt).not.toBeNull();
    expect(startedAt!).toBeLessThanOrEqual(mountedAt);
    expect(frames[0]!.opacity).toBeLessThan(1);
    expect(timing).toEqual({ duration: 550, easing: "cubic-bezier(0, 0, 0.58, 1)" });
    expect(logo!.startedAt).not.toBeNull();
    expect(logo!.startedAt!).toBeLessThanOrEqual(mountedAt);
    expect(logo!.timing).toEqual({ duration: 800, easing: "cubic-bezier(0, 0, 0.58, 1)" });
    const entering = frames.filter((seen) => between(seen.opacity, 0, 1));
    expect(entering.length).toBeGreaterThan(0);
    for (const seen of frames) expect(seen.y >= 0 && seen.y <= 16.01).toBe(true);
    for (let n = 1; n < frames.length; n++) {
      expect(frames[n]!.opacity).toBeGreaterThanOrEqual(frames[n - 1]!.opacity);
      expect(frames[n]!.y).toBeLessThanOrEqual(frames[n - 1]!.y);
    }
    expect(pageErrors).toEqual([]);
  });

  it("stands in place from its first frame with the desktop's reduced motion set", async () => {
    const { page } = await harness.open({ startIn: "sign-in" });
    const { startedAt, logo, frames } = await signInCardFrames(page, "reduce");
    expect(startedAt).toBeNull();
    expect(logo!.startedAt).toBeNull();
    expect(frames[0]).toEqual(AT_REST);
  });
});

describe("the splash card", () => {
  const SAVED_SESSION = { "modpack.launcher.session": JSON.stringify({ source: "api", session: { email: "sam@example.test", username: "sam" }, sealedToken: fakeSeal("old") }) };

  /**
   * Reloads with a saved session whose overview the fake service holds back, so that the page's
   * own splash takes the place of the document's; its slide lengthened to a minute, so that the
   * swap comes while it runs. Gives each card's slide start (null: none), the document's as last
   * seen before the page's script replaced it.
   */
  async function splashSlides(reducedMotion: "reduce" | "no-preference") {
    const session = await harness.open({ bridge: new FakeBridge(), storage: SAVED_SESSION, startIn: "sign-in" });
    const { page } = session;
    await session.route(outsideAddress("panelBase", "/api/launcher/overview"), () => new Promise(() => undefined));
    await page.emulateMedia({ reducedMotion });
    await page.addInitScript(() => {
      const w = window as unknown as { __documentSlide: number | null };
      w.__documentSlide = null;
      document.addEventListener("DOMContentLoaded", () => {
        const style = document.createElement("style");
        style.textContent = ".boot-splash-enter { animation-duration: 60s; }";
        document.head.append(style);
        const card = document.querySelector(".boot-splash-card")!;
        const note = () => {
          if (!card.isConnected) return;
          const start = card.getAnimations()[0]?.startTime;
          w.__documentSlide = typeof start === "number" ? start : null;
          requestAnimationFrame(note);
        };
        requestAnimationFrame(note);
      });
    });
    await page.reload();
    await page.getByTestId("splash").getByRole("button", { name: "Close" }).waitFor();
    return page.evaluate(() => {
      const slide = document.querySelector("[data-testid=splash] .boot-splash-card")!.getAnimations()[0];
      const documentSlide = (window as unknown as { __documentSlide: number | null }).__documentSlide;
      return { document: documentSlide, page: typeof slide?.startTime === "number" ? slide.startTime : null };
    });
  }

  it("slides in once: the page's own splash goes on with the document's slide, neither starting it again nor jumping to its end", async () => {
    const slides = await splashSlides("no-preference");
    expect(slides.document).not.toBeNull();
    expect(slides.page).toBe(slides.document);
  });

  it("stands still with the desktop's reduced motion set", async () => {
    expect(await splashSlides("reduce")).toEqual({ document: null, page: null });
  });
});
