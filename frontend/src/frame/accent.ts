import type { AccentIntensity } from "../settings/prefs";

const ACCENT_VALUES: Record<AccentIntensity, { strength: string; glow: string }> = {
  low: { strength: "0.55", glow: "0.35" },
  normal: { strength: "0.85", glow: "0.55" },
  high: { strength: "1", glow: "0.85" },
};

/** Puts the accent intensity on the root element, where the theme's glows read it. */
export function applyAccentIntensity(root: HTMLElement, intensity: AccentIntensity): void {
  const values = ACCENT_VALUES[intensity] ?? ACCENT_VALUES.normal;
  root.dataset.accent = intensity;
  root.style.setProperty("--accent-strength", values.strength);
  root.style.setProperty("--accent-glow", values.glow);
}
