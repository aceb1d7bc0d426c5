// View records of Discover: a tile or row made from a search hit, and the tones its art is drawn in.

import { formatCount } from "../shared/format";
import { packVersionLabel } from "./format";
import type { CatalogueHit } from "./modrinth";

export type ToneName = "violet" | "amber" | "magma" | "forest" | "azure" | "ember" | "ice" | "sand";

/** The tone of position n is TONE_ORDER[n % 8]. */
export const TONE_ORDER: readonly ToneName[] = ["violet", "amber", "magma", "forest", "azure", "ember", "ice", "sand"];

type Stop = { colour: string; alpha: number };
export type Tone = { start: Stop; middle: Stop; accent: string };

export const TONES: Record<ToneName, Tone> = {
  violet: { start: { colour: "#8b5cf6", alpha: 0.7 }, middle: { colour: "#a21caf", alpha: 0.4 }, accent: "#c084fc" },
  amber: { start: { colour: "#fbbf24", alpha: 0.8 }, middle: { colour: "#ea580c", alpha: 0.4 }, accent: "#fbbf24" },
  ember: { start: { colour: "#ff7d24", alpha: 0.75 }, middle: { colour: "#b94c00", alpha: 0.4 }, accent: "#ff7d24" },
  forest: { start: { colour: "#10b981", alpha: 0.7 }, middle: { colour: "#065f46", alpha: 0.4 }, accent: "#4ade80" },
  azure: { start: { colour: "#38bdf8", alpha: 0.7 }, middle: { colour: "#4338ca", alpha: 0.4 }, accent: "#38bdf8" },
  magma: { start: { colour: "#f43f5e", alpha: 0.8 }, middle: { colour: "#c2410c", alpha: 0.45 }, accent: "#f97316" },
  ice: { start: { colour: "#67e8f9", alpha: 0.7 }, middle: { colour: "#0369a1", alpha: 0.4 }, accent: "#67e8f9" },
  sand: { start: { colour: "#fef08a", alpha: 0.7 }, middle: { colour: "#b45309", alpha: 0.4 }, accent: "#fde68a" },
};

function withAlpha(stop: Stop): string {
  return `color-mix(in srgb, ${stop.colour} ${Math.round(stop.alpha * 100)}%, transparent)`;
}

/** The tone's background: towards the lower right corner, ending in the page's deep navy. */
export function toneGradient(name: ToneName): string {
  const tone = TONES[name];
  return `linear-gradient(to bottom right, ${withAlpha(tone.start)}, ${withAlpha(tone.middle)}, #020617)`;
}

export type PackTile = {
  /** The Modrinth project id; null when the hit came without one (nothing to install by). */
  id: string | null;
  slug: string;
  name: string;
  author: string;
  description: string;
  downloads: string;
  version: string;
  tone: ToneName;
  iconUrl: string | null;
};

export function toPackTile(hit: CatalogueHit, position: number): PackTile {
  return {
    id: hit.project_id,
    slug: hit.slug,
    name: hit.title,
    // A hit may lack any of its texts; a missing one shows as nothing.
    author: hit.author ?? "",
    description: hit.description ?? "",
    downloads: formatCount(hit.downloads),
    version: packVersionLabel(hit),
    tone: TONE_ORDER[position % TONE_ORDER.length],
    iconUrl: hit.icon_url || null,
  };
}
