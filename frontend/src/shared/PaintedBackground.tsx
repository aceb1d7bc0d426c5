import { useLayoutEffect, useRef } from "react";
import { joinClassNames } from "./joinClassNames";

/** Paints a still background into a 2D context of `width` x `height` px (already scaled to the screen's pixels). */
export type PaintBackground = (context: CanvasRenderingContext2D, width: number, height: number) => void | Promise<void>;

/**
 * A still background painted once into a canvas that fills its parent, and again only when the
 * parent's size changes. A motion over layered gradients and shapes has each of them worked out
 * again for every pixel of every step it damages; over this canvas its step is only a copy.
 * It is first painted in the frame that first lays the parent out (the size observer reports it
 * between layout and paint), so that frame never shows the parent without it; reading the size at
 * mount would lay the page out inside the commit instead.
 * With `radius`, its corners are rounded by that many px in the painting itself, so that the
 * parent need not clip what it holds to rounded corners: a rounded clip is applied again to
 * every pixel each step repaints inside it.
 */
export function PaintedBackground({ paint, className, radius = 0 }: { paint: PaintBackground; className?: string; radius?: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useLayoutEffect(() => {
    const target = canvas.current;
    const parent = target?.parentElement;
    if (!target || !parent) return;
    let painted = "";
    const repaint = () => {
      const scale = window.devicePixelRatio || 1;
      const width = Math.round(parent.clientWidth * scale);
      const height = Math.round(parent.clientHeight * scale);
      const size = `${width}x${height}`;
      if (size === painted || width === 0 || height === 0) return;
      painted = size;
      const context = target.getContext("2d");
      if (!context) return;
      target.width = width;
      target.height = height;
      if (radius > 0) {
        context.beginPath();
        context.roundRect(0, 0, width, height, radius * scale);
        context.clip();
      }
      void paint(context, width, height);
    };
    const watcher = new ResizeObserver(repaint);
    watcher.observe(parent);
    return () => watcher.disconnect();
  }, [paint, radius]);
  return <canvas ref={canvas} aria-hidden className={joinClassNames("pointer-events-none absolute inset-0 h-full w-full", className)} />;
}

/** A CSS `linear-gradient(<angle>deg, ...)` over the whole box, as a canvas gradient. */
export function linearGradientAt(context: CanvasRenderingContext2D, degrees: number, width: number, height: number, stops: [number, string][]) {
  const angle = (degrees * Math.PI) / 180;
  const dx = Math.sin(angle);
  const dy = -Math.cos(angle);
  const half = (Math.abs(width * dx) + Math.abs(height * dy)) / 2;
  const gradient = context.createLinearGradient(width / 2 - dx * half, height / 2 - dy * half, width / 2 + dx * half, height / 2 + dy * half);
  for (const [at, color] of stops) gradient.addColorStop(at, color);
  return gradient;
}

/**
 * A CSS `radial-gradient(circle at X% Y%, colour, transparent R%)` over the whole box (a circle
 * reaching the farthest corner), as a canvas gradient. `rgb` fades to itself at no alpha: a
 * canvas blends its stops unpremultiplied, and a fade to black would darken on the way.
 */
export function radialGlowAt(context: CanvasRenderingContext2D, width: number, height: number, x: number, y: number, rgb: string, alpha: number, reach: number) {
  const cx = x * width;
  const cy = y * height;
  const corner = Math.max(Math.hypot(cx, cy), Math.hypot(width - cx, cy), Math.hypot(cx, height - cy), Math.hypot(width - cx, height - cy));
  const gradient = context.createRadialGradient(cx, cy, 0, cx, cy, corner * reach);
  gradient.addColorStop(0, `rgba(${rgb}, ${alpha})`);
  gradient.addColorStop(1, `rgba(${rgb}, 0)`);
  return gradient;
}

/**
 * The launcher's ember slant: a dark gradient at 120 degrees, a low glow in from the lower left
 * and an ember glow right of the middle, the way the hero and the sign-in panel are lit.
 */
export function paintEmberSlant(context: CanvasRenderingContext2D, width: number, height: number, slant: [number, string][], low: number, ember: number) {
  context.fillStyle = linearGradientAt(context, 120, width, height, slant);
  context.fillRect(0, 0, width, height);
  context.fillStyle = radialGlowAt(context, width, height, 0.3, 1.2, "180, 60, 10", low, 0.55);
  context.fillRect(0, 0, width, height);
  context.fillStyle = radialGlowAt(context, width, height, 0.75, 0.55, "255, 107, 0", ember, 0.45);
  context.fillRect(0, 0, width, height);
}
