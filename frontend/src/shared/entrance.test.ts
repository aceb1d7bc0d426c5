import { describe, expect, it } from "vitest";
import { ENTRANCES, entranceMotion, tabViewMotion, type EntranceKind } from "./entrance";

describe("the entrances", () => {
  it.each<[EntranceKind, number, { x?: number; y?: number }, number, number]>([
    // what enters, its position, where it starts from, seconds, delay
    ["signInCard", 0, { y: 16 }, 0.55, 0],
    ["settings", 0, { y: 10 }, 0.4, 0],
    ["hero", 0, { y: 8 }, 0.4, 0],
    ["featuredTile", 3, { y: 14 }, 0.35, 0.18],
    ["popularRow", 4, { y: 8 }, 0.3, 0.2],
    ["freshUpdate", 2, { x: 12 }, 0.32, 0.14],
    ["browseCard", 5, { y: 12 }, 0.3, 0.2],
    // Browse's delays stop growing at position 12: a page of 24 cards is in place within 0.8 s.
    ["browseCard", 12, { y: 12 }, 0.3, 0.48],
    ["browseCard", 23, { y: 12 }, 0.3, 0.48],
    ["emptyLibrary", 0, { y: 12 }, 0.4, 0],
    ["packCard", 2, { y: 10 }, 0.3, 0.1],
    ["hostServerBanner", 0, { y: 8 }, 0.35, 0],
    ["downloadRow", 3, { y: 8 }, 0.28, 0.12],
    ["placeholderPanel", 0, { y: 12 }, 0.4, 0],
    ["serverCard", 1, { y: 10 }, 0.3, 0.05],
    ["healthReport", 0, { y: -4 }, 0.25, 0],
    ["hostingPromo", 0, { y: 12 }, 0.45, 0],
    ["upsellBanner", 0, { y: 8 }, 0.35, 0],
    ["profile", 0, { y: 10 }, 0.4, 0],
  ])("%s at position %d fades in from %o over %d s after %d s, eased out", (kind, position, from, seconds, delay) => {
    const motion = entranceMotion(ENTRANCES[kind], position);
    expect(motion.initial).toEqual({ opacity: 0, ...from });
    const still = Object.fromEntries(Object.keys(from).map((axis) => [axis, 0]));
    expect(motion.animate).toEqual({ opacity: 1, ...still });
    expect(motion.transition.duration).toBe(seconds);
    expect(motion.transition.delay).toBeCloseTo(delay, 9);
    expect(motion.transition.ease).toBe("easeOut");
  });

  it("gives a tab's view 0.22 s to leave 6 px upwards and 0.22 s to come in from 6 px below", () => {
    const { initial, animate, exit } = tabViewMotion(true);
    expect(initial).toEqual({ opacity: 0, y: 6 });
    expect(animate).toEqual({ opacity: 1, y: 0, transition: { duration: 0.22, ease: "easeOut" } });
    // The leaving counts from the click, a frame before the first frame that can draw it.
    expect(exit).toEqual({ opacity: 0, y: -6, transition: { duration: 0.22, delay: expect.closeTo(-1 / 60, 9), ease: "easeOut" } });
    // The frame's first view replaces nothing and shows in place.
    expect(tabViewMotion(false).initial).toBe(false);
  });
});
