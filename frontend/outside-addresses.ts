import { readFileSync } from "node:fs";

// Outside addresses are build-time settings: the defaults (outside-addresses.json) are the real
// services; an environment variable named after the key (panelBase -> VITE_TARNWICK_PANEL_BASE)
// replaces one for a build, a dev server or a test run.
export type OutsideAddresses = Record<string, string>;

export function addressVariable(key: string): string {
  return "VITE_TARNWICK_" + key.replace(/[A-Z]/g, (letter) => "_" + letter).toUpperCase();
}

export function resolveOutsideAddresses(env: Record<string, string | undefined> = process.env): OutsideAddresses {
  const defaults: OutsideAddresses = JSON.parse(readFileSync(new URL("./outside-addresses.json", import.meta.url), "utf8"));
  return Object.fromEntries(Object.entries(defaults).map(([key, value]) => [key, (env[addressVariable(key)] || value).replace(/\/+$/, "")]));
}
