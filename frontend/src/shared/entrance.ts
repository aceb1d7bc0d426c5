import { useReducedMotion, type MotionProps } from "motion/react";
import { useLayoutEffect, useRef } from "react";

/**
 * How one kind of element enters the page: from transparent and `x`/`y` px away from its place
 * (y > 0: lower, y < 0: higher, x > 0: to the right) to its place, over `seconds`, eased out. The
 * element at position n of a list starts n x `stagger` s late, the delay growing no further than
 * position `staggerUpTo`. Only opacity and transform move, once, on mount: nothing is left running
 * or hinted to the compositor afterwards, so an entrance costs nothing once it has ended.
 */
export interface Entrance {
  readonly x?: number;
  readonly y?: number;
  readonly seconds: number;
  readonly stagger?: number;
  readonly staggerUpTo?: number;
}

/** Every entrance of the page, by what enters. */
export const ENTRANCES = {
  /** A tab's view coming in after the old one has left (TAB_LEAVE). */
  tabView: { y: 6, seconds: 0.22 },
  signInCard: { y: 16, seconds: 0.55 },
  settings: { y: 10, seconds: 0.4 },
  hero: { y: 8, seconds: 0.4 },
  featuredTile: { y: 14, seconds: 0.35, stagger: 0.06 },
  popularRow: { y: 8, seconds: 0.3, stagger: 0.05 },
  freshUpdate: { x: 12, seconds: 0.32, stagger: 0.07 },
  browseCard: { y: 12, seconds: 0.3, stagger: 0.04, staggerUpTo: 12 },
  emptyLibrary: { y: 12, seconds: 0.4 },
  packCard: { y: 10, seconds: 0.3, stagger: 0.05 },
  hostServerBanner: { y: 8, seconds: 0.35 },
  downloadRow: { y: 8, seconds: 0.28, stagger: 0.04 },
  placeholderPanel: { y: 12, seconds: 0.4 },
  serverCard: { y: 10, seconds: 0.3, stagger: 0.05 },
  healthReport: { y: -4, seconds: 0.25 },
  hostingPromo: { y: 12, seconds: 0.45 },
  upsellBanner: { y: 8, seconds: 0.35 },
  profile: { y: 10, seconds: 0.4 },
} as const satisfies Record<string, Entrance>;

export type EntranceKind = keyof typeof ENTRANCES;

/** How a tab's view leaves before the next one enters: up and out, as long as the entrance. */
export const TAB_LEAVE = { y: -6, seconds: 0.22 } as const satisfies Entrance;

type Place = { opacity: number; x?: number; y?: number };

const EASE = "easeOut" as const;

function place(entrance: Entrance, opacity: number, moved: boolean): Place {
  const at: Place = { opacity };
  if (entrance.x !== undefined) at.x = moved ? entrance.x : 0;
  if (entrance.y !== undefined) at.y = moved ? entrance.y : 0;
  return at;
}

/** The motion props of an entrance for the element at `position` of its list. */
export function entranceMotion(entrance: Entrance, position = 0) {
  const steps = Math.min(position, entrance.staggerUpTo ?? position);
  return {
    initial: place(entrance, 0, true),
    animate: place(entrance, 1, false),
    transition: { duration: entrance.seconds, delay: steps * (entrance.stagger ?? 0), ease: EASE },
  } satisfies MotionProps;
}

/**
 * How long before the first frame that can draw the old view's leaving the click came, about one
 * frame: the leaving counts from the click, so that this first frame already shows it under way
 * rather than still in place.
 */
const CLICK_TO_FRAME = 1 / 60;

/**
 * The motion props of a tab's view: it enters as `tabView` and leaves as TAB_LEAVE. `entering`
 * false shows it in place at once (the first view of the frame, which replaces no other).
 */
export function tabViewMotion(entering: boolean) {
  const { tabView } = ENTRANCES;
  return {
    initial: entering ? place(tabView, 0, true) : false,
    animate: { ...place(tabView, 1, false), transition: { duration: tabView.seconds, ease: EASE } },
    exit: { ...place(TAB_LEAVE, 0, true), transition: { duration: TAB_LEAVE.seconds, delay: -CLICK_TO_FRAME, ease: EASE } },
  } satisfies MotionProps;
}

/**
 * The entrance of `kind` for a motion element, or nothing where the desktop asks for reduced
 * motion: the element then shows in its place at once. `enters` false shows it in place too (an
 * answer drawn while the text it answers is still being typed); what it was when the element
 * mounted holds for the element's life, so an entrance under way is never cut short.
 */
export function useEntrance(kind: EntranceKind, position = 0, enters = true): MotionProps {
  const entersOnMount = useRef(enters).current;
  return useReducedMotion() || !entersOnMount ? {} : entranceMotion(ENTRANCES[kind], position);
}

/** Motion's "easeOut", as a CSS timing function. */
const CSS_EASE = "cubic-bezier(0, 0, 0.58, 1)";

/** The keyframes of an entrance for the Web Animations API: from its start place to its own. */
function entranceKeyframes(entrance: Entrance): Keyframe[] {
  return [{ opacity: 0, transform: `translate(${entrance.x ?? 0}px, ${entrance.y ?? 0}px)` }, { opacity: 1, transform: "none" }];
}

/**
 * Plays `keyframes` once, eased out over `seconds`, on the element given the returned ref, on a
 * clock started by the commit that mounts it; nothing where the desktop asks for reduced motion.
 * A motion element starts its animation from its effects, once the browser has laid out and
 * painted the new screen: on a whole new screen that is the dearest frame of all (its text's fonts
 * looked up, without a GPU), and the animation would begin only after it. From the commit, that
 * frame is spent inside the animation, as any slow frame of a running one is.
 */
export function useAnimationFromCommit<T extends HTMLElement>(keyframes: Keyframe[], seconds: number) {
  const element = useRef<T>(null);
  const reduced = useReducedMotion();
  useLayoutEffect(() => {
    const target = element.current;
    if (!target || reduced) return;
    const animation = target.animate(keyframes, { duration: seconds * 1000, easing: CSS_EASE, fill: "backwards" });
    animation.startTime = performance.now();
    return () => animation.cancel();
    // It plays once, on mount.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return element;
}

/** The entrance of `kind` for the element given the returned ref, timed from its commit (useAnimationFromCommit). */
export function useEntranceFromCommit<T extends HTMLElement>(kind: EntranceKind) {
  const entrance: Entrance = ENTRANCES[kind];
  return useAnimationFromCommit<T>(entranceKeyframes(entrance), entrance.seconds);
}
