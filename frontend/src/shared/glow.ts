import type { CSSProperties } from "react";

const STOPS = 8;

/**
 * The alphas of a disc of `radius` px blurred by a Gaussian of deviation `blur` px (what CSS
 * `blur()` does), at STOPS + 1 even steps from its centre out to three deviations past its edge.
 */
function blurredDiscProfile(radius: number, blur: number): number[] {
  const reach = radius + 3 * blur;
  const rings = 40;
  const spokes = 48;
  const profile: number[] = [];
  for (let stop = 0; stop <= STOPS; stop++) {
    const at = (reach * stop) / STOPS;
    let sum = 0;
    for (let ring = 0; ring < rings; ring++) {
      const r = ((ring + 0.5) * radius) / rings;
      for (let spoke = 0; spoke < spokes; spoke++) {
        const angle = ((spoke + 0.5) * 2 * Math.PI) / spokes;
        const dx = r * Math.cos(angle) - at;
        const dy = r * Math.sin(angle);
        sum += Math.exp(-(dx * dx + dy * dy) / (2 * blur * blur)) * r;
      }
    }
    const cell = (radius / rings) * ((2 * Math.PI) / spokes);
    profile.push((sum * cell) / (2 * Math.PI * blur * blur));
  }
  return profile;
}

const gradients = new Map<string, string>();

/** The blurred disc's look as a radial gradient, painted once instead of blurred on every repaint. */
export function blurredDiscGradient(rgb: string, alpha: number, radius: number, blur: number): string {
  const key = `${rgb}/${alpha}/${radius}/${blur}`;
  let gradient = gradients.get(key);
  if (!gradient) {
    const reach = radius + 3 * blur;
    const stops = blurredDiscProfile(radius, blur).map((share, stop) => `rgba(${rgb}, ${(alpha * share).toFixed(4)}) ${((reach * stop) / STOPS).toFixed(1)}px`);
    gradient = `radial-gradient(circle at center, ${stops.join(", ")})`;
    gradients.set(key, gradient);
  }
  return gradient;
}

/**
 * The style of a soft round glow: the look of a `size` px disc of `rgb` at `alpha` under a
 * `blur` px blur, for an element placed over the disc's own box; it reaches past that box's edges.
 */
export function glowDiscStyle(rgb: string, alpha: number, size: number, blur: number): CSSProperties {
  return { position: "absolute", inset: -3 * blur, backgroundImage: blurredDiscGradient(rgb, alpha, size / 2, blur) };
}
