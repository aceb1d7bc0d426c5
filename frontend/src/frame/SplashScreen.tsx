import { motion } from "motion/react";
import { Backdrop } from "./Backdrop";
import { BrandLogo } from "./BrandLogo";
import { WindowStrip } from "./WindowButtons";

export function SplashScreen() {
  return (
    <div data-testid="splash" className="relative flex h-full items-center justify-center">
      <Backdrop />
      <WindowStrip />
      <motion.div
        initial={{ opacity: 0, y: 8 }}
        animate={{ opacity: 1, y: 0 }}
        transition={{ duration: 0.45 }}
        className="flex flex-col items-center gap-4 rounded-2xl border border-white/5 bg-ink-900/70 px-12 py-10 shadow-glass"
      >
        <div className="relative flex h-16 w-16 items-center justify-center">
          <div className="absolute inset-0 animate-ember-pulse rounded-full bg-ember-500/30 blur-xl" />
          <div className="absolute inset-0 animate-spin rounded-full border-2 border-ember-500/40 border-t-ember-400" style={{ animationDuration: "1s" }} />
          <BrandLogo size={56} />
        </div>
        <div className="text-[11px] font-semibold tracking-[0.3em] text-ember-400 uppercase">Tarnwicking Launcher</div>
        <p className="text-sm text-ink-200">Restoring session...</p>
      </motion.div>
    </div>
  );
}
