import { ChevronLeft, ChevronRight } from "lucide-react";
import { cubicBezier, easeOut, motion } from "motion/react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from "react";
import { BrandLogo } from "../shared/BrandLogo";
import { PANEL_BASE } from "../shared/config";
import { useEntrance } from "../shared/entrance";
import type { TabId } from "../shared/tabs";
import { asksForReducedMotion, type EndlessFrame, type EndlessMotion, onBeat, playPassingMotion, useEndlessMotion } from "../shared/endlessBeat";
import { glowingDotGradient, glowingDotReach } from "../shared/glow";
import { type PaintBackground, PaintedBackground, paintEmberSlant } from "../shared/PaintedBackground";
import { isWindowActive } from "../shared/windowActivity";
import { MODRINTH_DOMAIN } from "./modrinth";

export type HeroTarget = { kind: "tab"; tab: TabId } | { kind: "external"; url: string };

export type HeroSlide = { id: string; title: [string, string]; body: string; cta: string; target: HeroTarget };

export const HERO_SLIDES: readonly HeroSlide[] = [
  {
    id: "discover-install-play",
    title: ["DISCOVER. INSTALL.", "PLAY."],
    body: "Your home for modded Minecraft. Browse thousands of Modrinth modpacks, install with one click, and jump straight into the game.",
    cta: "Browse modpacks",
    target: { kind: "tab", tab: "browse" },
  },
  {
    id: "fresh-updates",
    title: ["MODPACKS UPDATED", "EVERY HOUR."],
    body: "New versions of Create, ATM, RLCraft and friends drop constantly. Track what changed, then update with a click.",
    cta: "See what's new",
    target: { kind: "tab", tab: "browse" },
  },
  {
    id: "play-with-friends",
    title: ["WANT TO PLAY WITH", "YOUR FRIENDS?"],
    body: "Rent a hosted server for your modpack on Tarnwicking — Forge, Fabric or NeoForge, deployed in under a minute.",
    cta: "Host a server",
    target: { kind: "external", url: `${PANEL_BASE}/minecraft-modpack-hosting` },
  },
  {
    id: "your-library",
    title: ["YOUR PACKS,", "ALWAYS READY."],
    body: "Installed modpacks, downloads and quick-play actions live in one tidy library on your desktop.",
    cta: "Open library",
    target: { kind: "tab", tab: "modpacks" },
  },
  {
    id: "modrinth-powered",
    title: ["THOUSANDS OF", "MODPACKS."],
    body: `Open ecosystem, public API, no walled garden — the launcher pulls live data from ${MODRINTH_DOMAIN}.`,
    cta: "Start exploring",
    target: { kind: "tab", tab: "browse" },
  },
];

export const HERO_STEP_MS = 7000;

const SCENE_WIDTH = 800;
const SCENE_HEIGHT = 300;
const SCENE_RIDGES: [string, string][] = [
  ["M0 230 L70 205 L140 225 L220 200 L300 228 L380 210 L460 232 L540 204 L620 226 L700 208 L800 222 L800 300 L0 300 Z", "#120804"],
  ["M0 255 L90 238 L170 258 L260 240 L340 262 L430 244 L520 265 L610 242 L690 260 L800 246 L800 300 L0 300 Z", "#1a0b04"],
];

// The hero's corners are rounded by 16 px outside its 1 px border. Only the embers are clipped to
// them; the still layers are painted rounded (a rounded clip of the whole hero would be applied
// again to every pixel of every step).
const HERO_INNER_RADIUS = 15;

// The veil's stops across the hero: where, and how dark.
const HERO_VEIL: [number, number][] = [
  [0, 0.7],
  [0.5, 0.3],
  [1, 0],
];

/** How dark the veil is at `x` (0 at the left edge, 1 at the right). */
function veilAt(x: number): number {
  const after = HERO_VEIL.findIndex(([at]) => at >= x);
  if (after <= 0) return HERO_VEIL[Math.max(after, 0)][1];
  const [fromAt, from] = HERO_VEIL[after - 1];
  const [toAt, to] = HERO_VEIL[after];
  return from + ((to - from) * (x - fromAt)) / (toAt - fromAt);
}

/**
 * The hero's still layers: a dark slant with two ember glows, over it at half strength a night
 * scene (a low sun behind two ridges) covering the box the way an SVG's "slice" would, and the
 * veil that darkens its left for the text. The embers rise between the scene and the veil: each
 * is dimmed as the veil over it would dim it, so that a step of theirs redraws no veil.
 */
const paintHeroBackground: PaintBackground = (context, width, height) => {
  paintEmberSlant(
    context,
    width,
    height,
    [
      [0, "#040405"],
      [0.45, "#0d0703"],
      [0.75, "#1a0a02"],
      [1, "#2a0e02"],
    ],
    0.35,
    0.45,
  );
  // The scene is drawn whole first and laid over at half strength, as a group's opacity would.
  const scene = document.createElement("canvas");
  scene.width = width;
  scene.height = height;
  const drawing = scene.getContext("2d");
  if (!drawing) return;
  const scale = Math.max(width / SCENE_WIDTH, height / SCENE_HEIGHT);
  drawing.setTransform(scale, 0, 0, scale, (width - SCENE_WIDTH * scale) / 2, (height - SCENE_HEIGHT * scale) / 2);
  drawing.fillStyle = "#080404";
  drawing.fillRect(0, 0, SCENE_WIDTH, SCENE_HEIGHT);
  const sun = drawing.createRadialGradient(600, 165, 0, 600, 165, 110);
  sun.addColorStop(0, "rgba(255, 107, 0, 0.65)");
  sun.addColorStop(1, "rgba(255, 107, 0, 0)");
  drawing.fillStyle = sun;
  drawing.beginPath();
  drawing.arc(600, 165, 110, 0, 2 * Math.PI);
  drawing.fill();
  for (const [ridge, color] of SCENE_RIDGES) {
    drawing.fillStyle = color;
    drawing.fill(new Path2D(ridge));
  }
  context.globalAlpha = 0.5;
  context.drawImage(scene, 0, 0);
  context.globalAlpha = 1;
  // The veil that darkens the left for the text, from black at 70 % through 30 % to nothing.
  const veil = context.createLinearGradient(0, 0, width, 0);
  for (const [at, alpha] of HERO_VEIL) veil.addColorStop(at, `rgba(0, 0, 0, ${alpha})`);
  context.fillStyle = veil;
  context.fillRect(0, 0, width, height);
};

// An ember: a dot of the ember colour at 70 %, its glow a 6 px shadow spread by 1 px at 80 %.
const PARTICLE_GLOW = { rgb: "255, 125, 36", alpha: 0.7, spread: 1, glowAlpha: 0.8, blur: 3 };
const PARTICLE_BOTTOM = -12;
// An ember rises from below the hero's lower edge and drifts up and aside on a straight line.
const PARTICLE_RISE = { x: -40, y: -300 };
// The embers' slow rise steps on every other beat: each step of them repaints most of the hero,
// and at a few pixels a step the drift still reads as one.
const PARTICLE_STEP_BEATS = 2;

/**
 * How much of an ember shows at `height` px above the hero's lower edge: from 27 % at the edge to
 * all of it 33 px up, then less and less until none at 288 px.
 */
export function emberFade(height: number): number {
  if (height <= 0) return 0.27;
  if (height <= 33) return 0.27 + (0.73 * height) / 33;
  return Math.max(0, 1 - (height - 33) / (288 - 33));
}

/**
 * An ember's drift: from 12 px below the lower edge along its line, at an even pace, from its
 * delay on, fading by its height, dimmed by `dim` (the veil over it).
 */
export function emberDrift(delaySeconds: number, periodSeconds: number, size: number, dim: number): EndlessMotion {
  return {
    periodMs: periodSeconds * 1000,
    delayMs: delaySeconds * 1000,
    beats: PARTICLE_STEP_BEATS,
    frame: (progress) => ({
      transform: `translate(${(PARTICLE_RISE.x * progress).toFixed(2)}px, ${(PARTICLE_RISE.y * progress).toFixed(2)}px)`,
      opacity: Number(((1 - dim) * emberFade(PARTICLE_BOTTOM + size / 2 - PARTICLE_RISE.y * progress)).toFixed(3)),
    }),
  };
}

type Ember = { left: number; size: number; reach: number; glow: string; drift: EndlessMotion };

function Particle({ particle }: { particle: Ember }) {
  const element = useRef<HTMLSpanElement>(null);
  useEndlessMotion(element, particle.drift);
  return (
    <span
      ref={element}
      data-endless="particle"
      className="hero-particle absolute"
      style={{
        left: `${particle.left}%`,
        // The box reaches past the dot by its glow on every side, centred where the dot was.
        marginLeft: particle.size / 2 - particle.reach,
        bottom: PARTICLE_BOTTOM + particle.size / 2 - particle.reach,
        width: 2 * particle.reach,
        height: 2 * particle.reach,
        backgroundImage: particle.glow,
      }}
    />
  );
}

function Particles() {
  const particles = useMemo<Ember[]>(
    () =>
      Array.from({ length: 18 }, () => {
        const size = 1 + Math.random() * 2;
        const left = 40 + Math.random() * 60;
        return {
          left,
          size,
          reach: glowingDotReach(size / 2, PARTICLE_GLOW.spread, PARTICLE_GLOW.blur),
          glow: glowingDotGradient(PARTICLE_GLOW.rgb, PARTICLE_GLOW.alpha, size / 2, PARTICLE_GLOW.spread, PARTICLE_GLOW.glowAlpha, PARTICLE_GLOW.blur),
          drift: emberDrift(onBeat(Math.random() * 8, PARTICLE_STEP_BEATS), onBeat(6 + Math.random() * 8, PARTICLE_STEP_BEATS), size, veilAt(left / 100)),
        };
      }),
    [],
  );
  return (
    <div className="hero-particles pointer-events-none absolute inset-0 overflow-hidden" style={{ borderRadius: HERO_INNER_RADIUS }} aria-hidden="true">
      {particles.map((particle, n) => (
        <Particle key={n} particle={particle} />
      ))}
    </div>
  );
}

// A slide change: the shown text fades out rising 12 px, then the next fades in from 12 px below,
// each over 0.45 s, eased out. It is stepped like the endless motions (24 steps a second): each
// step redraws the hero's left half, and at the screen's full rate the change cost more than all
// of Discover's endless motions together.
const SLIDE_CHANGE_MS = 450;
const SLIDE_RISE_PX = 12;
type SlideLook = { opacity: number; y: number };
const SHOWN: SlideLook = { opacity: 1, y: 0 };

function slideFrame(look: SlideLook): EndlessFrame {
  return { opacity: Number(look.opacity.toFixed(4)), transform: `translateY(${look.y.toFixed(2)}px)` };
}

/** The text block of the slide `wanted`, changing from the one shown by fading out and in. */
function SlideText({ wanted, onCta }: { wanted: HeroSlide; onCta: (target: HeroTarget) => void }) {
  const box = useRef<HTMLDivElement>(null);
  // A new object each time the text is swapped in, even for the slide it left.
  const [shown, setShown] = useState({ slide: wanted });
  const change = useRef<{ phase: "still" | "leaving" | "entering"; look: SlideLook; stop: () => void }>({ phase: "still", look: SHOWN, stop: () => {} });
  const latest = useRef(wanted);

  const move = (to: SlideLook, done: () => void) => {
    const element = box.current;
    if (!element) return done();
    const from = change.current.look;
    change.current.stop = playPassingMotion(
      element,
      {
        durationMs: SLIDE_CHANGE_MS,
        frame: (progress) => {
          const at = easeOut(progress);
          const look = { opacity: from.opacity + (to.opacity - from.opacity) * at, y: from.y + (to.y - from.y) * at };
          change.current.look = look;
          return slideFrame(look);
        },
      },
      done,
    );
  };

  // Out rising, then the latest slide wanted is swapped in.
  const leave = () => {
    change.current.phase = "leaving";
    move({ opacity: 0, y: -SLIDE_RISE_PX }, () => setShown({ slide: latest.current }));
  };

  useEffect(() => {
    latest.current = wanted;
    const state = change.current;
    if (state.phase === "leaving" || (state.phase === "still" && wanted.id === shown.slide.id)) return;
    // A change while the next text comes in sends it out again from where it stands.
    state.stop();
    leave();
    // `leave` and `shown` are read as they are when the slide changes; only that starts a change.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [wanted]);

  // The new text comes in from below, drawn there before its first paint.
  useLayoutEffect(() => {
    const state = change.current;
    if (state.phase !== "leaving") return;
    state.phase = "entering";
    state.look = { opacity: 0, y: SLIDE_RISE_PX };
    if (box.current) Object.assign(box.current.style, slideFrame(state.look));
    move(SHOWN, () => {
      state.phase = "still";
      if (latest.current.id !== shown.slide.id) leave();
    });
    // Only a swapped-in text starts this; `move` and `leave` are read as they are then.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shown]);

  useEffect(() => () => change.current.stop(), []);

  const slide = shown.slide;
  return (
    <div ref={box} data-slide={slide.id} className="max-w-xl">
      <h2 className="font-display text-4xl font-extrabold leading-[1.05] tracking-tight text-white">
        {slide.title[0]}
        <br />
        {slide.title[1]}
      </h2>
      <p className="mt-3 text-sm leading-relaxed text-ink-100/80">{slide.body}</p>
      <button type="button" className="ember-button mt-5" onClick={() => onCta(slide.target)}>
        {slide.cta}
      </button>
    </div>
  );
}

// A dot's look, current or not: its width in px, its colour and its glow.
const DOT_LOOKS = {
  current: { width: 24, rgba: [255, 107, 0, 1], glow: 0.7 },
  other: { width: 6, rgba: [255, 255, 255, 0.3], glow: 0 },
} as const;
const DOT_CHANGE_MS = 300;
const dotEase = cubicBezier(0.4, 0, 0.2, 1);

/** One dot of the row: its change of width, colour and glow takes 300 ms, stepped with the text's. */
function SlideDot({ label, current, onClick }: { label: string; current: boolean; onClick: () => void }) {
  const dot = useRef<HTMLButtonElement>(null);
  const was = useRef(current);
  useEffect(() => {
    const element = dot.current;
    if (!element || was.current === current) return;
    was.current = current;
    const from = current ? DOT_LOOKS.other : DOT_LOOKS.current;
    const to = current ? DOT_LOOKS.current : DOT_LOOKS.other;
    const mix = (a: number, b: number, at: number) => a + (b - a) * at;
    return playPassingMotion(element, {
      durationMs: DOT_CHANGE_MS,
      frame: (progress) => {
        const at = dotEase(progress);
        const [r, g, b, a] = from.rgba.map((channel, n) => mix(channel, to.rgba[n], at));
        return {
          width: `${mix(from.width, to.width, at).toFixed(2)}px`,
          backgroundColor: `rgba(${Math.round(r)}, ${Math.round(g)}, ${Math.round(b)}, ${a.toFixed(3)})`,
          boxShadow: `0 0 12px rgba(255, 107, 0, ${mix(from.glow, to.glow, at).toFixed(3)})`,
        };
      },
    });
  }, [current]);
  // The ring's band of ground is a shadow, and the change leaves the dot's glow written on the
  // element itself: the ring's must win over it while the dot has the keyboard.
  return (
    <button
      ref={dot}
      type="button"
      aria-label={label}
      aria-current={current}
      onClick={onClick}
      className={`h-1.5 rounded-full focus-visible:focus-ring-gapped! ${current ? "w-6 bg-ember-500 shadow-[0_0_12px_rgba(255,107,0,0.7)]" : "w-1.5 bg-white/30"}`}
    />
  );
}

/**
 * Five slides, one step every 7 s from the moment the carousel is shown; stepping by hand keeps
 * that beat. A beat that falls while the slide is being read (the pointer over the carousel, the
 * keyboard in it) passes without a step, and none steps where the desktop asks for reduced motion.
 */
export function HeroCarousel({ onCta }: { onCta: (target: HeroTarget) => void }) {
  const [current, setCurrent] = useState(0);
  const count = HERO_SLIDES.length;
  const carousel = useRef<HTMLElement>(null);
  const held = useRef({ pointer: false, focus: false });
  useEffect(() => {
    // A pointer that already rests there when Discover is shown has not entered it.
    held.current.pointer = carousel.current?.matches(":hover") ?? false;
    // Behind the game the slides stay put, keeping their beat: a change no one sees is drawn all the same.
    const timer = setInterval(() => {
      const { pointer, focus } = held.current;
      if (isWindowActive() && !pointer && !focus && !asksForReducedMotion()) setCurrent((n) => (n + 1) % count);
    }, HERO_STEP_MS);
    return () => clearInterval(timer);
  }, [count]);
  const step = (by: number) => setCurrent((n) => (n + by + count) % count);
  return (
    <motion.section
      ref={carousel}
      {...useEntrance("hero")}
      onPointerEnter={() => (held.current.pointer = true)}
      onPointerLeave={() => (held.current.pointer = false)}
      onFocus={() => (held.current.focus = true)}
      onBlur={(event) => (held.current.focus = event.currentTarget.contains(event.relatedTarget))}
      aria-roledescription="carousel"
      className="relative min-h-[260px] rounded-2xl border border-white/5"
      style={{ backgroundColor: "#0d0703" }}
    >
      <PaintedBackground paint={paintHeroBackground} radius={HERO_INNER_RADIUS} />
      <Particles />
      {/* A square clip for the logo's wide glow, which is faint long before the corners. */}
      <div className="relative flex min-h-[260px] items-center justify-between gap-6 overflow-hidden px-16 py-10">
        <SlideText wanted={HERO_SLIDES[current]} onCta={onCta} />
        <div className="hidden md:block">
          <BrandLogo size={170} animated />
        </div>
      </div>
      <button type="button" aria-label="Previous slide" onClick={() => step(-1)} className="focus-visible:focus-ring-gapped absolute left-3 top-1/2 flex h-9 w-9 -translate-y-1/2 items-center justify-center rounded-full border border-white/10 bg-black/40 text-ink-100 hover:border-ember-500/50 hover:text-white">
        <ChevronLeft size={18} />
      </button>
      <button type="button" aria-label="Next slide" onClick={() => step(1)} className="focus-visible:focus-ring-gapped absolute right-3 top-1/2 flex h-9 w-9 -translate-y-1/2 items-center justify-center rounded-full border border-white/10 bg-black/40 text-ink-100 hover:border-ember-500/50 hover:text-white">
        <ChevronRight size={18} />
      </button>
      <div className="absolute bottom-4 left-1/2 flex -translate-x-1/2 items-center gap-1.5">
        {HERO_SLIDES.map((each, n) => (
          <SlideDot key={each.id} label={`Slide ${n + 1}`} current={n === current} onClick={() => setCurrent(n)} />
        ))}
      </div>
    </motion.section>
  );
}
