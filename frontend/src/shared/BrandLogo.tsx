import { useEffect, useRef, useState } from "react";
import { EMBER_PULSE, LOGO_FLOAT, useEndlessMotion } from "./endlessBeat";
import { useAnimationFromCommit } from "./entrance";
import { paintBlurredDisc } from "./glow";
import { joinClassNames } from "./joinClassNames";

const EMBER_RGB = "255, 107, 0";
const EMBER_ALPHA = 0.4;
const EMBER_BLUR = 40;
const SHADOW_COLOR = "rgba(255,107,0,0.45)";
const SHADOW_BLUR = 18;
// The shadow filter's blur length is its Gaussian's deviation; a canvas's shadowBlur is twice it.
const CANVAS_SHADOW_BLUR = 2 * SHADOW_BLUR;
// How far the shadow reaches past the logo's box: three deviations.
const SHADOW_REACH = 3 * SHADOW_BLUR;
// The animated logo comes in from a little smaller and turned back, fading in.
const LOGO_ENTRANCE: Keyframe[] = [
  { opacity: 0, transform: "scale(0.9) rotate(-4deg)" },
  { opacity: 1, transform: "none" },
];
const LOGO_ENTRANCE_SECONDS = 0.8;

export interface BrandLogoProps {
  size?: number;
  glow?: boolean;
  animated?: boolean;
  variant?: "hex" | "flame";
  className?: string;
}

/** The logo file for a display size: the smallest PNG at least twice as large, else the big one. */
export function brandLogoSource(size: number, variant: "hex" | "flame" = "hex"): string {
  if (variant === "flame") return "/logo-full.svg";
  const pixels = 2 * size;
  for (const side of [32, 64, 128, 256]) if (pixels <= side) return `/tarnwick-logo-${side}.png`;
  return "/tarnwick-logo.png";
}

/**
 * The logo's glowing shadow, painted once into a canvas under the logo, and the logo itself
 * scaled once to its display size. A shadow filter on a moving logo is blurred again on every
 * frame it moves, and a large picture shown small is filtered down again on each; these are only
 * copied. Until the picture has loaded, the logo shows from its file.
 */
function useBakedLogo(source: string, size: number) {
  const shadow = useRef<HTMLCanvasElement>(null);
  const [scaled, setScaled] = useState<string | null>(null);
  useEffect(() => {
    const target = shadow.current;
    if (!target) return;
    const scale = window.devicePixelRatio || 1;
    const side = size + 2 * SHADOW_REACH;
    target.width = Math.ceil(side * scale);
    target.height = Math.ceil(side * scale);
    const image = new Image();
    let live = true;
    image.onload = () => {
      const context = live ? target.getContext("2d") : null;
      if (!context) return;
      // The logo itself is drawn beyond the canvas's right edge and its shadow cast back into
      // it: the canvas holds the shadow alone, and the page's own image lies over it.
      const away = target.width + SHADOW_REACH * scale;
      context.shadowColor = SHADOW_COLOR;
      context.shadowBlur = CANVAS_SHADOW_BLUR * scale;
      context.shadowOffsetX = away;
      context.drawImage(image, SHADOW_REACH * scale - away, SHADOW_REACH * scale, size * scale, size * scale);
      const small = document.createElement("canvas");
      small.width = Math.round(size * scale);
      small.height = Math.round(size * scale);
      small.getContext("2d")?.drawImage(image, 0, 0, small.width, small.height);
      // A data address: the window's content policy admits no blob: image.
      setScaled(small.toDataURL("image/png"));
    };
    image.src = source;
    return () => {
      live = false;
      setScaled(null);
    };
  }, [source, size]);
  return { shadow, scaled };
}

/** The ember disc's glow, painted once into a canvas: its pulse then scales and fades those pixels. */
function EmberDisc({ size }: { size: number }) {
  const canvas = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    if (canvas.current) paintBlurredDisc(canvas.current, EMBER_RGB, EMBER_ALPHA, size / 2, EMBER_BLUR, window.devicePixelRatio || 1);
  }, [size]);
  useEndlessMotion(canvas, EMBER_PULSE);
  const reach = 3 * EMBER_BLUR;
  return (
    <canvas
      ref={canvas}
      aria-hidden
      data-endless="ember-pulse"
      className="pointer-events-none absolute"
      style={{ left: -reach, top: -reach, width: size + 2 * reach, height: size + 2 * reach }}
    />
  );
}

function AnimatedLogo({ source, size, className }: { source: string; size: number; className?: string }) {
  const entering = useAnimationFromCommit<HTMLDivElement>(LOGO_ENTRANCE, LOGO_ENTRANCE_SECONDS);
  const { shadow, scaled } = useBakedLogo(source, size);
  const float = useRef<HTMLDivElement>(null);
  useEndlessMotion(float, LOGO_FLOAT);
  const side = size + 2 * SHADOW_REACH;
  return (
    <div className={joinClassNames("relative inline-flex items-center justify-center", className)} style={{ width: size, height: size }}>
      <EmberDisc size={size} />
      <div ref={entering}>
        <div ref={float} data-endless="float" className="relative">
          <canvas ref={shadow} aria-hidden className="pointer-events-none absolute" style={{ left: -SHADOW_REACH, top: -SHADOW_REACH, width: side, height: side }} />
          <img src={scaled ?? source} alt="Tarnwicking" width={size} height={size} draggable={false} className="relative select-none" style={{ width: size, height: size }} />
        </div>
      </div>
    </div>
  );
}

export function BrandLogo({ size = 44, glow, animated, variant = "hex", className }: BrandLogoProps) {
  const source = brandLogoSource(size, variant);
  if (animated) return <AnimatedLogo source={source} size={size} className={className} />;
  const image = (
    <img
      src={source}
      alt="Tarnwicking"
      width={size}
      height={size}
      draggable={false}
      className="relative select-none"
      style={{ width: size, height: size, filter: `drop-shadow(0 0 ${SHADOW_BLUR}px ${SHADOW_COLOR})` }}
    />
  );
  return (
    <div className={joinClassNames("relative inline-flex shrink-0 items-center justify-center", className)} style={{ width: size, height: size }}>
      {/* The gradient is soft already: a blur over it would change little and cost a repaint. */}
      {glow && <div aria-hidden className="bg-radial-ember absolute -inset-2 rounded-full" />}
      {image}
    </div>
  );
}
