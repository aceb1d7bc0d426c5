import { WINDOW_REST_ATTRIBUTE } from "./windowActivity";

/**
 * The endless motions' beat (endless.css): each steps on whole multiples of it, and motions made
 * in one render (the hero's embers and logo) step on the same frames.
 */
export const ENDLESS_BEAT_MS = 125;

/** How far after the beat a motion marked `data-offbeat` steps. */
const OFFBEAT_MS = ENDLESS_BEAT_MS / 2;

// The motions that step on every other beat (the hero's embers and the logo) share its even
// beats: the grid is two beats long.
const GRID_MS = 2 * ENDLESS_BEAT_MS;

/** `seconds` rounded to whole steps of `beats` beats each, for a delay or period set from script. */
export function onBeat(seconds: number, beats = 1): number {
  const step = beats * ENDLESS_BEAT_MS;
  return (Math.round((seconds * 1000) / step) * step) / 1000;
}

/** Where in the two-beat grid a motion that starts at `start` ms, after a delay of `delay` ms, steps. */
function beatPhase(start: number, delay: number): number {
  return (((start + delay) % GRID_MS) + GRID_MS) % GRID_MS;
}

/**
 * Moves the steps of `element`'s endless motions onto the page's even beats, or half a beat after
 * them for an element marked `data-offbeat`, by lengthening the delay by less than two beats.
 * Drawn without a GPU, WebKit redraws one box around everything that changed in a frame once it
 * is in more than a few pieces: two motions far apart (the hero's and the sidebar's "Live" dot)
 * that step on one frame would redraw the whole window between them; half a beat apart, each
 * redraws its own corner.
 */
export function putOnBeat(element: HTMLElement): void {
  const wanted = element.hasAttribute("data-offbeat") ? OFFBEAT_MS : 0;
  for (const animation of element.getAnimations()) {
    const timing = animation.effect?.getTiming();
    const start = animation.startTime;
    if (timing?.iterations !== Infinity || typeof start !== "number") continue;
    const delay = Number(timing.delay ?? 0);
    const shift = (wanted - beatPhase(start, delay) + GRID_MS) % GRID_MS;
    if (shift < 0.5 || GRID_MS - shift < 0.5) continue;
    element.style.animationDelay = `${delay + shift}ms`;
  }
}

let keeping = false;

/** Every endless motion of the page back on the beat, once their resumed start times are known. */
function putAllOnBeat(framesLeft = 3): void {
  requestAnimationFrame(() => {
    const motions = [...document.querySelectorAll<HTMLElement>(".endless-motion")];
    const pending = motions.some((element) => element.getAnimations().some((animation) => animation.startTime === null));
    if (pending && framesLeft > 0) return putAllOnBeat(framesLeft - 1);
    for (const element of motions) putOnBeat(element);
  });
}

/**
 * From now on puts each endless motion on the beat as it starts, and all of them again when they
 * go on after the window's rest (a resumed motion starts where the rest ended); once per page.
 */
export function keepEndlessMotionsOnBeat(): void {
  if (keeping) return;
  keeping = true;
  document.addEventListener(
    "animationstart",
    (event) => {
      const target = event.target;
      if (target instanceof HTMLElement && target.classList.contains("endless-motion")) putOnBeat(target);
    },
    true,
  );
  new MutationObserver(() => {
    if (!document.documentElement.hasAttribute(WINDOW_REST_ATTRIBUTE)) putAllOnBeat();
  }).observe(document.documentElement, { attributes: true, attributeFilter: [WINDOW_REST_ATTRIBUTE] });
}
