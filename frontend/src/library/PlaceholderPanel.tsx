import { motion } from "motion/react";
import { useEntrance } from "../shared/entrance";
import type { LucideIcon } from "lucide-react";
import { openExternal } from "../bridge";
import { PANEL_BASE } from "../shared/config";

export type PlaceholderPanelProps = {
  icon: LucideIcon;
  eyebrow: string;
  title: string;
  description: string;
  bullets?: string[];
  buttonLabel?: string;
  target?: string;
};

/** A tab whose content lives elsewhere for now: what it will hold, and a way to the web panel. */
export function PlaceholderPanel({ icon: Icon, eyebrow, title, description, bullets, buttonLabel, target }: PlaceholderPanelProps) {
  return (
    <motion.section
      data-testid="placeholder-panel"
      {...useEntrance("placeholderPanel")}
      className="mx-auto mt-10 max-w-3xl rounded-2xl border border-white/5 bg-white/[0.02] p-8 shadow-glass"
    >
      <div className="flex h-12 w-12 items-center justify-center rounded-xl border border-ember-500/30 bg-ember-500/10 text-ember-300">
        <Icon size={22} />
      </div>
      <p className="mt-5 text-xs font-semibold tracking-[0.2em] text-ember-400 uppercase">{eyebrow}</p>
      <h1 className="font-display text-3xl font-bold text-white">{title}</h1>
      <p className="mt-2 text-sm text-ink-200">{description}</p>
      {bullets && bullets.length > 0 && (
        <ul className="mt-4 grid gap-2 text-sm text-ink-100 md:grid-cols-2">
          {bullets.map((bullet) => (
            <li key={bullet}>• {bullet}</li>
          ))}
        </ul>
      )}
      <button type="button" className="ember-button mt-6" onClick={() => openExternal(target ?? `${PANEL_BASE}/servers`)}>
        {buttonLabel ?? "Open web panel"}
      </button>
    </motion.section>
  );
}
