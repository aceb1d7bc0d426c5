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

/** The blurred disc's colour stops: each as its colour and its distance from the centre in px. */
function blurredDiscStops(rgb: string, alpha: number, radius: number, blur: number): { color: string; at: number }[] {
  const reach = radius + 3 * blur;
  return blurredDiscProfile(radius, blur).map((share, stop) => ({ color: `rgba(${rgb}, ${(alpha * share).toFixed(4)})`, at: (reach * stop) / STOPS }));
}

const gradients = new Map<string, string>();

/** The blurred disc's look as a radial gradient, painted once instead of blurred on every repaint. */
export function blurredDiscGradient(rgb: string, alpha: number, radius: number, blur: number): string {
  const key = `${rgb}/${alpha}/${radius}/${blur}`;
  let gradient = gradients.get(key);
  if (!gradient) {
    const stops = blurredDiscStops(rgb, alpha, radius, blur).map(({ color, at }) => `${color} ${at.toFixed(1)}px`);
    gradient = `radial-gradient(circle at center, ${stops.join(", ")})`;
    gradients.set(key, gradient);
  }
  return gradient;
}

/**
 * Paints the blurred disc into `canvas` (sized to the disc's reach on every side, at `scale`
 * pixels a px). A motion that scales or fades the glow then copies these pixels on each step
 * instead of working out a gradient again for every one of them.
 */
export function paintBlurredDisc(canvas: HTMLCanvasElement, rgb: string, alpha: number, radius: number, blur: number, scale: number) {
  const reach = radius + 3 * blur;
  const side = Math.ceil(2 * reach * scale);
  canvas.width = side;
  canvas.height = side;
  const context = canvas.getContext("2d");
  if (!context) return;
  const centre = side / 2;
  const gradient = context.createRadialGradient(centre, centre, 0, centre, centre, reach * scale);
  for (const { color, at } of blurredDiscStops(rgb, alpha, radius, blur)) gradient.addColorStop(at / reach, color);
  context.fillStyle = gradient;
  context.fillRect(0, 0, side, side);
}

/**
 * The style of a soft round glow: the look of a `size` px disc of `rgb` at `alpha` under a
 * `blur` px blur, for an element placed over the disc's own box; it reaches past that box's edges.
 */
export function glowDiscStyle(rgb: string, alpha: number, size: number, blur: number): CSSProperties {
  return { position: "absolute", inset: -3 * blur, backgroundImage: blurredDiscGradient(rgb, alpha, size / 2, blur) };
}

/**
 * A solid dot of `radius` px with the glow of a `blur` px shadow spread by `spread` px around
 * it, the whole at `alpha`, as one radial gradient: a shadow is blurred again on every repaint,
 * and a fading element is painted apart and blended, while this is painted straight in place.
 * The element it fills is centred on the dot, `2 * glowingDotReach(...)` px a side.
 */
export function glowingDotGradient(rgb: string, alpha: number, radius: number, spread: number, glowAlpha: number, blur: number): string {
  const dot = `rgba(${rgb}, ${alpha})`;
  const glow = blurredDiscStops(rgb, alpha * glowAlpha, radius + spread, blur).filter(({ at }) => at > radius);
  const stops = [`${dot} 0px`, `${dot} ${radius.toFixed(2)}px`, ...glow.map(({ color, at }) => `${color} ${at.toFixed(2)}px`)];
  return `radial-gradient(circle at center, ${stops.join(", ")})`;
}

/** How far a glowing dot's gradient reaches from its centre. */
export function glowingDotReach(radius: number, spread: number, blur: number): number {
  return radius + spread + 3 * blur;
}
