import { motion } from "motion/react";
import { ArrowUpRight, CircleCheck, Rocket, ShoppingCart } from "lucide-react";
import { openExternal } from "../bridge";
import { useEntrance } from "../shared/entrance";
import { joinClassNames } from "../shared/joinClassNames";
import { panelPage } from "./panelClient";
import { PANEL_BASE } from "../shared/config";
import { glowDiscStyle } from "../shared/glow";

const openPanel = (path: string) => openExternal(panelPage(path));

const PANEL_HOST = (() => {
  try {
    return new URL(PANEL_BASE).host;
  } catch {
    return PANEL_BASE;
  }
})();

const PLANS = [
  { tier: "Starter", price: "€4.99", specs: "4 GB RAM · 10 players", popular: false },
  { tier: "Premium", price: "€12", specs: "8 GB RAM · 25 players", popular: true },
  { tier: "Heavy", price: "€24", specs: "16 GB RAM · 50 players", popular: false },
];

export function HostingPromo() {
  return (
    <motion.section
      data-testid="hosting-promo"
      {...useEntrance("hostingPromo")}
      className="relative overflow-hidden rounded-2xl border border-ember-500/20 bg-ember-500/[0.06] p-6 shadow-glass"
    >
      <div className="pointer-events-none absolute -top-16 -right-16 h-48 w-48">
        <div style={glowDiscStyle("255, 107, 0", 0.2, 192, 64)} />
      </div>
      <div className="relative flex flex-col gap-6 md:flex-row">
        <div className="flex-1">
          <span className="inline-flex items-center gap-1.5 rounded-full border border-ember-400/30 bg-ember-400/10 px-2.5 py-0.5 text-[11px] font-semibold text-ember-200">
            <Rocket size={12} />
            Optional · play with friends
          </span>
          <h2 className="mt-3 font-display text-2xl font-bold text-white">
            Want to play with your <br />
            friends? Host a server.
          </h2>
          <p className="mt-2 text-sm text-ink-200">
            You can keep using the launcher solo for free. If you'd rather play your installed modpacks with friends, rent a hosted server from{" "}
            <span className="text-ember-300">{PANEL_HOST}</span> — Forge, Fabric or NeoForge, deployed in under a minute.
          </p>
          <ul className="mt-4 grid gap-1.5 text-sm text-ink-100 sm:grid-cols-2">
            {["One-click Forge / Fabric / NeoForge", "From 4 GB RAM, scales with mods", "EU-grade infra, Helsinki + Falkenstein", "Free subdomain & auto backups"].map((item) => (
              <li key={item} className="flex items-center gap-2">
                <CircleCheck size={14} className="text-ember-400" />
                {item}
              </li>
            ))}
          </ul>
          <div className="mt-5 flex flex-wrap gap-2">
            <button type="button" className="ember-button" onClick={() => openPanel("/minecraft-modpack-hosting")}>
              <ShoppingCart size={15} />
              Host a server
            </button>
            <button type="button" className="ember-outline-button" onClick={() => openPanel("/pricing")}>
              <ArrowUpRight size={15} />
              See pricing
            </button>
          </div>
          <p className="mt-4 text-xs text-ink-300">
            Not hosting today? Keep using the launcher — your modpacks live in <span className="text-ember-300">My Modpacks</span>.
          </p>
        </div>
        <div className="hidden flex-col gap-2 md:flex md:w-56">
          {PLANS.map((plan) => (
            <button
              key={plan.tier}
              type="button"
              onClick={() => openPanel("/pricing")}
              className={joinClassNames(
                "rounded-xl border p-3 text-left",
                plan.popular ? "border-ember-400/50 bg-ember-500/15" : "border-white/10 bg-white/[0.03]",
              )}
            >
              <span className="flex items-center justify-between text-sm font-semibold text-white">
                {plan.tier}
                {plan.popular && <span className="rounded-full bg-ember-500/30 px-2 py-0.5 text-[10px] text-ember-100">Popular</span>}
              </span>
              <span className="block text-xs text-ink-300">{plan.specs}</span>
              <span className="mt-1 block font-display text-lg font-bold text-white">{plan.price}</span>
              <span className="block text-[11px] text-ink-300">/ month</span>
            </button>
          ))}
        </div>
      </div>
    </motion.section>
  );
}

export function HostingUpsellBanner() {
  return (
    <motion.section
      data-testid="hosting-upsell"
      {...useEntrance("upsellBanner")}
      className="flex flex-wrap items-center gap-4 rounded-2xl border border-ember-500/20 bg-ember-500/[0.05] p-4"
    >
      <Rocket size={18} className="text-ember-400" />
      <div className="flex-1">
        <p className="text-sm font-semibold text-white">Want another world for friends?</p>
        <p className="text-xs text-ink-200">Spin up a new hosted server on Tarnwicking — ready in under a minute.</p>
      </div>
      <button type="button" className="text-sm text-ember-300 hover:underline" onClick={() => openPanel("/pricing")}>
        See pricing
      </button>
      <button type="button" className="ember-button" onClick={() => openPanel("/minecraft-modpack-hosting")}>
        <ShoppingCart size={15} />
        Host a server
      </button>
    </motion.section>
  );
}
