import type { Locator } from "playwright-core";

/**
 * Whether a press at the middle of the element (or at a point given relative to its box) reaches
 * it: the topmost element there is the element itself or inside it, so nothing covers it and it
 * lies inside the window.
 */
export function receivesPress(locator: Locator, at?: { x: number; y: number }): Promise<boolean> {
  return locator.evaluate((element, point) => {
    const box = element.getBoundingClientRect();
    const x = box.left + (point ? point.x : box.width / 2);
    const y = box.top + (point ? point.y : box.height / 2);
    const top = document.elementFromPoint(x, y);
    return top !== null && element.contains(top);
  }, at);
}
