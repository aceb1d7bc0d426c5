import { ChevronLeft, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useMemo, useState } from "react";
import { BrandLogo } from "../shared/BrandLogo";
import { PANEL_BASE } from "../shared/config";
import { useEntrance } from "../shared/entrance";
import type { TabId } from "../shared/tabs";
import { ENDLESS_BEAT_MS, onBeat } from "../shared/endlessBeat";
import { glowingDotGradient, glowingDotReach } from "../shared/glow";
import { type PaintBackground, PaintedBackground, paintEmberSlant } from "../shared/PaintedBackground";
import { isWindowActive } from "../shared/windowActivity";
import { MODRINTH_DOMAIN } from "./modrinth";
import "./catalogue.css";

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

/**
 * The hero's still layers: a dark slant with two ember glows, and over it at half strength a
 * night scene (a low sun behind two ridges) covering the box the way an SVG's "slice" would.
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
};

// An ember: a dot of the ember colour at 70 %, its glow a 6 px shadow spread by 1 px at 80 %.
const PARTICLE_GLOW = { rgb: "255, 125, 36", alpha: 0.7, spread: 1, glowAlpha: 0.8, blur: 3 };
const PARTICLE_BOTTOM = -12;
// The embers' slow rise steps on every other beat: each step of them repaints most of the hero,
// and at a few pixels a step the drift still reads as one.
const PARTICLE_STEP_BEATS = 2;

function Particles() {
  const particles = useMemo(
    () =>
      Array.from({ length: 18 }, () => {
        const size = 1 + Math.random() * 2;
        return {
          left: 40 + Math.random() * 60,
          size,
          reach: glowingDotReach(size / 2, PARTICLE_GLOW.spread, PARTICLE_GLOW.blur),
          glow: glowingDotGradient(PARTICLE_GLOW.rgb, PARTICLE_GLOW.alpha, size / 2, PARTICLE_GLOW.spread, PARTICLE_GLOW.glowAlpha, PARTICLE_GLOW.blur),
          delay: onBeat(Math.random() * 8, PARTICLE_STEP_BEATS),
          period: onBeat(6 + Math.random() * 8, PARTICLE_STEP_BEATS),
        };
      }),
    [],
  );
  return (
    <div className="hero-particles pointer-events-none absolute inset-0 overflow-hidden" aria-hidden="true">
      {particles.map((particle, n) => (
        <span
          key={n}
          data-endless="particle"
          className="hero-particle endless-motion absolute"
          style={{
            left: `${particle.left}%`,
            // The box reaches past the dot by its glow on every side, centred where the dot was.
            marginLeft: particle.size / 2 - particle.reach,
            bottom: PARTICLE_BOTTOM + particle.size / 2 - particle.reach,
            width: 2 * particle.reach,
            height: 2 * particle.reach,
            backgroundImage: particle.glow,
            animationDelay: `${particle.delay}s`,
            animationDuration: `${particle.period}s`,
            animationTimingFunction: `steps(${Math.round((particle.period * 1000) / (PARTICLE_STEP_BEATS * ENDLESS_BEAT_MS))})`,
          }}
        />
      ))}
    </div>
  );
}

/** Five slides, one step every 7 s from the moment the carousel is shown; stepping by hand keeps that beat. */
export function HeroCarousel({ onCta }: { onCta: (target: HeroTarget) => void }) {
  const [current, setCurrent] = useState(0);
  const count = HERO_SLIDES.length;
  useEffect(() => {
    // Behind the game the slides stay put, keeping their beat: a change no one sees is drawn all the same.
    const timer = setInterval(() => {
      if (isWindowActive()) setCurrent((n) => (n + 1) % count);
    }, HERO_STEP_MS);
    return () => clearInterval(timer);
  }, [count]);
  const step = (by: number) => setCurrent((n) => (n + by + count) % count);
  const slide = HERO_SLIDES[current];
  return (
    <motion.section
      {...useEntrance("hero")}
      aria-roledescription="carousel"
      className="relative min-h-[260px] overflow-hidden rounded-2xl border border-white/5"
      style={{ backgroundColor: "#0d0703" }}
    >
      <PaintedBackground paint={paintHeroBackground} />
      <Particles />
      <div className="pointer-events-none absolute inset-0 bg-gradient-to-r from-black/70 via-black/30 to-transparent" />
      <div className="relative flex min-h-[260px] items-center justify-between gap-6 px-16 py-10">
        <AnimatePresence mode="wait" initial={false}>
          <motion.div
            key={slide.id}
            data-slide={slide.id}
            initial={{ opacity: 0, y: 12 }}
            animate={{ opacity: 1, y: 0 }}
            exit={{ opacity: 0, y: -12 }}
            transition={{ duration: 0.45, ease: "easeOut" }}
            className="max-w-xl"
          >
            <h2 className="font-display text-4xl font-extrabold leading-[1.05] tracking-tight text-white">
              {slide.title[0]}
              <br />
              {slide.title[1]}
            </h2>
            <p className="mt-3 text-sm leading-relaxed text-ink-100/80">{slide.body}</p>
            <button type="button" className="ember-button mt-5" onClick={() => onCta(slide.target)}>
              {slide.cta}
            </button>
          </motion.div>
        </AnimatePresence>
        <div className="hidden md:block">
          <BrandLogo size={170} animated />
        </div>
      </div>
      <button type="button" aria-label="Previous slide" onClick={() => step(-1)} className="absolute left-3 top-1/2 flex h-9 w-9 -translate-y-1/2 items-center justify-center rounded-full border border-white/10 bg-black/40 text-ink-100 hover:border-ember-500/50 hover:text-white">
        <ChevronLeft size={18} />
      </button>
      <button type="button" aria-label="Next slide" onClick={() => step(1)} className="absolute right-3 top-1/2 flex h-9 w-9 -translate-y-1/2 items-center justify-center rounded-full border border-white/10 bg-black/40 text-ink-100 hover:border-ember-500/50 hover:text-white">
        <ChevronRight size={18} />
      </button>
      <div className="absolute bottom-4 left-1/2 flex -translate-x-1/2 items-center gap-1.5">
        {HERO_SLIDES.map((each, n) => (
          <button
            key={each.id}
            type="button"
            aria-label={`Slide ${n + 1}`}
            aria-current={n === current}
            onClick={() => setCurrent(n)}
            className={`h-1.5 rounded-full transition-all duration-300 ${n === current ? "w-6 bg-ember-500 shadow-[0_0_12px_rgba(255,107,0,0.7)]" : "w-1.5 bg-white/30"}`}
          />
        ))}
      </div>
    </motion.section>
  );
}
