import { cubicBezier, easeInOut } from "motion/react";
import { useLayoutEffect, type RefObject } from "react";
import { isWindowActive, onWindowActivityChange } from "./windowActivity";

/**
 * The endless motions (the logo's ember disc and float, the hero's embers, the status dots'
 * pulses) step on one beat of 8 steps a second, written by one timer of the page.
 *
 * Drawn without a GPU, a CSS animation keeps WebKit's display link ticking at the screen's rate
 * in both of its processes for as long as it runs, even between the steps of a stepped one: a
 * single pinging dot cost as much as the hero's whole redraw. A timer that writes the new step's
 * style wakes the page only when something changes. A swell of a soft glow or a float of a few
 * pixels looks as smooth at that pace; motions step on shared beats, so that those made together
 * cost one redraw a step.
 */
export const ENDLESS_BEAT_MS = 125;

/** How far after the beat a motion marked `offbeat` steps. */
export const OFFBEAT_MS = ENDLESS_BEAT_MS / 2;

/** The style properties the stepped motions write. */
export type MotionProperty = "opacity" | "transform" | "width" | "backgroundColor" | "boxShadow";

/** What a moving element shows at one moment; the properties it names are written, the rest left alone. */
export type EndlessFrame = Partial<Record<MotionProperty, string | number>>;

export type EndlessMotion = {
  /** One cycle, in ms. */
  periodMs: number;
  /** Before the first cycle the element keeps its own look, in ms. */
  delayMs?: number;
  /** Beats from one step to the next. */
  beats: 1 | 2;
  /**
   * Steps half a beat after the others. Drawn without a GPU, WebKit redraws one box around all
   * that changed in a frame once it is in more than a few pieces: the sidebar's "Live" dot
   * stepping with the hero would redraw the whole window between them.
   */
  offbeat?: boolean;
  /** The look `progress` (from 0 up to 1) through a cycle. */
  frame: (progress: number) => EndlessFrame;
};

/**
 * A change that runs once (the hero's slide change), stepped on a third of the beat: 24 steps a
 * second, never on the offbeat of the "Live" dot.
 */
export type PassingMotion = {
  durationMs: number;
  /** The look `progress` (from above 0 to 1) through it. */
  frame: (progress: number) => EndlessFrame;
};

export const PASSING_STEP_MS = ENDLESS_BEAT_MS / 3;

/** The style of a moving element, as far as the motions write it. */
export type EndlessTarget = { style: Record<MotionProperty, string> };

/** The clock and timer the motions step by: the page's own, or a test's. */
export type EndlessHost = {
  now: () => number;
  setTimer: (step: () => void, ms: number) => unknown;
  clearTimer: (timer: unknown) => void;
};

export type EndlessMotions = {
  /** Moves `target` from now on, from the start of its cycle; the returned function stops it. */
  add: (target: EndlessTarget, motion: EndlessMotion) => () => void;
  /**
   * Runs `motion` on `target` once, then calls `done`; the returned function stops it where it
   * stands. While the motions are held it is drawn at its end at once: a change no one sees is
   * not drawn step by step.
   */
  play: (target: EndlessTarget, motion: PassingMotion, done?: () => void) => () => void;
  /**
   * Whether the motions move. Held, each keeps the frame it shows and no timer runs; on again,
   * they go on from those frames. With `keepStill`, held motions give their elements back their
   * own look (for a desktop that asks for no motion).
   */
  setMoving: (moving: boolean, keepStill?: boolean) => void;
};

// One element in motion: the frame it shows at a time on the motions' clock (null: its own look),
// when it next changes, and for a passing motion when it has reached its end.
type Moving = {
  target: EndlessTarget;
  frameAt: (time: number) => EndlessFrame | null;
  nextStep: (time: number) => number;
  finished?: (time: number) => boolean;
  done?: () => void;
  shown: string | null;
  written: Set<MotionProperty>;
};

/** The last step at or before `time` of steps `every` ms apart, `after` ms past the clock's grid. */
function lastStep(time: number, every: number, after = 0): number {
  return Math.floor((time - after) / every) * every + after;
}

function write(moving: Moving, frame: EndlessFrame | null) {
  const text = frame ? JSON.stringify(frame) : null;
  if (text === moving.shown) return;
  moving.shown = text;
  if (!frame) {
    for (const property of moving.written) moving.target.style[property] = "";
    moving.written.clear();
    return;
  }
  for (const [property, value] of Object.entries(frame) as [MotionProperty, string | number][]) {
    moving.target.style[property] = String(value);
    moving.written.add(property);
  }
}

/**
 * The motions' stepper. Its clock runs only while they move, so a motion held behind the game
 * goes on from where it stood; every motion's steps fall on whole beats of that one clock.
 */
export function createEndlessMotions(host: EndlessHost): EndlessMotions {
  const all = new Set<Moving>();
  let moving = false;
  let still = false;
  // The motions' clock: `heldAt` while held; while moving, `heldAt` plus the host's time since `since`.
  let heldAt = 0;
  let since = 0;
  let timer: unknown = null;
  const now = () => (moving ? heldAt + host.now() - since : heldAt);
  // A timer may fire a little early: the step it was set for is the one drawn, and the next one
  // is set from there.
  const stepTime = () => now() + 1;

  const finish = (each: Moving) => {
    all.delete(each);
    each.done?.();
  };
  const draw = (each: Moving) => {
    const time = stepTime();
    if (each.finished && (!moving || each.finished(time))) {
      write(each, each.frameAt(Infinity));
      return finish(each);
    }
    write(each, !moving && still ? null : each.frameAt(time));
  };
  const schedule = () => {
    if (timer !== null) host.clearTimer(timer);
    timer = null;
    if (!moving || all.size === 0) return;
    const time = stepTime();
    let next = Infinity;
    for (const each of all) next = Math.min(next, each.nextStep(time));
    timer = host.setTimer(step, Math.max(0, next - now()));
  };
  function step() {
    timer = null;
    for (const each of [...all]) draw(each);
    schedule();
  }
  const start = (entry: Moving) => {
    all.add(entry);
    draw(entry);
    schedule();
    return () => {
      all.delete(entry);
      schedule();
    };
  };

  return {
    add(target, motion) {
      const every = motion.beats * ENDLESS_BEAT_MS;
      const after = motion.offbeat ? OFFBEAT_MS : 0;
      const begin = lastStep(stepTime(), every, after) + (motion.delayMs ?? 0);
      return start({
        target,
        frameAt: (time) => {
          const local = lastStep(time, every, after) - begin;
          return local < 0 ? null : motion.frame((local % motion.periodMs) / motion.periodMs);
        },
        nextStep: (time) => lastStep(time, every, after) + every,
        shown: null,
        written: new Set(),
      });
    },
    play(target, motion, done) {
      // Its first step is the grid's next one, a step's worth in.
      const first = lastStep(stepTime(), PASSING_STEP_MS) + PASSING_STEP_MS;
      const progressAt = (time: number) => Math.min(1, (lastStep(time, PASSING_STEP_MS) - first + PASSING_STEP_MS) / motion.durationMs);
      return start({
        target,
        frameAt: (time) => (time < first ? null : motion.frame(progressAt(time))),
        nextStep: (time) => lastStep(time, PASSING_STEP_MS) + PASSING_STEP_MS,
        finished: (time) => progressAt(time) >= 1,
        done,
        shown: null,
        written: new Set(),
      });
    },
    setMoving(next, keepStill = false) {
      if (next !== moving) {
        heldAt = now();
        since = host.now();
        moving = next;
      }
      still = keepStill;
      for (const each of [...all]) draw(each);
      schedule();
    },
  };
}

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

/** Whether the desktop asks for reduced motion now. */
export const asksForReducedMotion = () => window.matchMedia(REDUCED_MOTION).matches;

let pageMotions: EndlessMotions | null = null;

/**
 * The page's motions, made on first use: they move while the window is in front and the desktop
 * does not ask for reduced motion.
 */
function endlessMotions(): EndlessMotions {
  if (pageMotions) return pageMotions;
  const motions = createEndlessMotions({
    now: () => performance.now(),
    setTimer: (step, ms) => window.setTimeout(step, ms),
    clearTimer: (timer) => window.clearTimeout(timer as number),
  });
  const reduced = window.matchMedia(REDUCED_MOTION);
  const follow = () => motions.setMoving(isWindowActive() && !reduced.matches, reduced.matches);
  reduced.addEventListener("change", follow);
  onWindowActivityChange(follow);
  follow();
  pageMotions = motions;
  return motions;
}

/** Runs `motion` once on `target` with the page's motions (see `EndlessMotions.play`). */
export function playPassingMotion(target: EndlessTarget, motion: PassingMotion, done?: () => void): () => void {
  return endlessMotions().play(target, motion, done);
}

/** Moves the element of `ref` by `motion` while it is shown; `motion` is kept for its life. */
export function useEndlessMotion(ref: RefObject<HTMLElement | null>, motion: EndlessMotion | null): void {
  // Before the element's first paint, so that it never shows a frame outside its motion.
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element || !motion) return;
    return endlessMotions().add(element, motion);
  }, [ref, motion]);
}

/** `seconds` rounded to whole steps of `beats` beats. */
export function onBeat(seconds: number, beats = 1): number {
  const step = beats * ENDLESS_BEAT_MS;
  return (Math.round((seconds * 1000) / step) * step) / 1000;
}

/** Out and back within one cycle, by `ease` each way. */
const outAndBack = (ease: (progress: number) => number) => (progress: number) => ease(progress < 0.5 ? 2 * progress : 2 - 2 * progress);
const swell = outAndBack(easeInOut);
const round = (value: number, places = 4) => Number(value.toFixed(places));

/** The brand logo's ember disc: it swells by 12 % and brightens from 0.45 to 0.95 and back, every 4.5 s. */
export const EMBER_PULSE: EndlessMotion = {
  periodMs: 4500,
  beats: 2,
  frame: (progress) => {
    const at = swell(progress);
    return { opacity: round(0.45 + 0.5 * at), transform: `scale(${round(1 + 0.12 * at)})` };
  },
};

/** The brand logo's float: 6 px up and back, every 5.5 s. */
export const LOGO_FLOAT: EndlessMotion = {
  periodMs: 5500,
  beats: 2,
  frame: (progress) => ({ transform: `translateY(${round(-6 * swell(progress))}px)` }),
};

const pingEase = cubicBezier(0, 0, 0.2, 1);

// Below this the ring no longer shows on the card: its last step of fading is not drawn apart.
const PING_UNSEEN = 0.02;

/** The "Live" dot's ping: a ring that grows to twice the dot and fades out in the first 0.75 s of each second. */
export const LIVE_PING: EndlessMotion = {
  periodMs: 1000,
  beats: 1,
  offbeat: true,
  frame: (progress) => {
    const eased = progress >= 0.75 ? 1 : pingEase(progress / 0.75);
    const at = 0.75 * (1 - eased) < PING_UNSEEN ? 1 : eased;
    return { opacity: round(0.75 * (1 - at)), transform: `scale(${round(1 + at)})` };
  },
};

const pulse = outAndBack(cubicBezier(0.4, 0, 0.6, 1));

/** A status dot's slow pulse to half its opacity and back, every 2 s. */
export const STATUS_PULSE: EndlessMotion = {
  periodMs: 2000,
  beats: 2,
  frame: (progress) => ({ opacity: round(1 - 0.5 * pulse(progress)) }),
};
