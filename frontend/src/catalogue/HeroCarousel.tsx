import { ChevronLeft, ChevronRight } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useMemo, useState } from "react";
import { BrandLogo } from "../shared/BrandLogo";
import { PANEL_BASE } from "../shared/config";
import { useEntrance } from "../shared/entrance";
import type { TabId } from "../shared/tabs";
import { ENDLESS_BEAT_MS, onBeat } from "../shared/endlessBeat";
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

const HERO_BACKGROUND = [
  "radial-gradient(circle at 75% 55%, rgba(255,107,0,0.45), transparent 45%)",
  "radial-gradient(circle at 30% 120%, rgba(180,60,10,0.35), transparent 55%)",
  "linear-gradient(120deg, #040405 0%, #0d0703 45%, #1a0a02 75%, #2a0e02 100%)",
].join(", ");

function HeroScene() {
  return (
    <svg viewBox="0 0 800 300" preserveAspectRatio="xMidYMid slice" className="absolute inset-0 h-full w-full opacity-50" aria-hidden="true">
      <defs>
        <radialGradient id="hero-sun">
          <stop offset="0%" stopColor="#ff6b00" stopOpacity="0.65" />
          <stop offset="100%" stopColor="#ff6b00" stopOpacity="0" />
        </radialGradient>
      </defs>
      <rect width="800" height="300" fill="#080404" />
      <circle cx="600" cy="165" r="110" fill="url(#hero-sun)" />
      <path d="M0 230 L70 205 L140 225 L220 200 L300 228 L380 210 L460 232 L540 204 L620 226 L700 208 L800 222 L800 300 L0 300 Z" fill="#120804" />
      <path d="M0 255 L90 238 L170 258 L260 240 L340 262 L430 244 L520 265 L610 242 L690 260 L800 246 L800 300 L0 300 Z" fill="#1a0b04" />
    </svg>
  );
}

function Particles() {
  const particles = useMemo(
    () =>
      Array.from({ length: 18 }, () => ({
        left: 40 + Math.random() * 60,
        size: 1 + Math.random() * 2,
        delay: onBeat(Math.random() * 8),
        period: onBeat(6 + Math.random() * 8),
      })),
    [],
  );
  return (
    <div className="hero-particles pointer-events-none absolute inset-0 overflow-hidden" aria-hidden="true">
      {particles.map((particle, n) => (
        <span
          key={n}
          data-endless="particle"
          className="hero-particle endless-motion absolute rounded-full bg-ember-400"
          style={{
            left: `${particle.left}%`,
            width: particle.size,
            height: particle.size,
            animationDelay: `${particle.delay}s`,
            animationDuration: `${particle.period}s`,
            animationTimingFunction: `steps(${Math.round((particle.period * 1000) / ENDLESS_BEAT_MS)})`,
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
      style={{ backgroundImage: HERO_BACKGROUND }}
    >
      <HeroScene />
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
