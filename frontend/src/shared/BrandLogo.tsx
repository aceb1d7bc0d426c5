import { motion } from "motion/react";
import { glowDiscStyle } from "./glow";
import { joinClassNames } from "./joinClassNames";

const EMBER_RGB = "255, 107, 0";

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

export function BrandLogo({ size = 44, glow, animated, variant = "hex", className }: BrandLogoProps) {
  const image = (
    <img
      src={brandLogoSource(size, variant)}
      alt="Tarnwicking"
      width={size}
      height={size}
      draggable={false}
      className="relative select-none"
      style={{ width: size, height: size, filter: "drop-shadow(0 0 18px rgba(255,107,0,0.45))" }}
    />
  );
  if (animated) {
    return (
      <div className={joinClassNames("relative inline-flex items-center justify-center", className)} style={{ width: size, height: size }}>
        <motion.div
          aria-hidden
          style={glowDiscStyle(EMBER_RGB, 0.4, size, 40)}
          animate={{ opacity: [0.45, 0.95, 0.45], scale: [1, 1.12, 1] }}
          transition={{ duration: 4.5, repeat: Infinity, ease: "easeInOut" }}
        />
        <motion.div
          initial={{ opacity: 0, scale: 0.9, rotate: -4 }}
          animate={{ opacity: 1, scale: 1, rotate: 0 }}
          transition={{ duration: 0.8, ease: "easeOut" }}
        >
          <motion.div animate={{ y: [0, -6, 0] }} transition={{ duration: 5.5, repeat: Infinity, ease: "easeInOut" }}>
            {image}
          </motion.div>
        </motion.div>
      </div>
    );
  }
  return (
    <div className={joinClassNames("relative inline-flex shrink-0 items-center justify-center", className)} style={{ width: size, height: size }}>
      {/* The gradient is soft already: a blur over it would change little and cost a repaint. */}
      {glow && <div aria-hidden className="bg-radial-ember absolute -inset-2 rounded-full" />}
      {image}
    </div>
  );
}
