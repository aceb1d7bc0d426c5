import type { PanelOverview } from "./types";

// What preview mode shows in place of a hosting account. The token is a placeholder that is
// never sent; the addresses reach nobody.
export const PREVIEW_OVERVIEW: PanelOverview = Object.freeze({
  session: { token: "sample-bearer", email: "preview@tarnwick.invalid", username: "preview-user" },
  servers: [
    {
      id: "srv_1",
      name: "Better MC Server",
      game: "Minecraft: Java",
      version: "1.21.1",
      software: "Forge",
      region: "Helsinki, Finland",
      status: "online",
      playersOnline: 3,
      playersMax: 10,
      ramGb: 8,
      ip: "better-mc.preview.invalid",
    },
    {
      id: "srv_2",
      name: "ATM 9 Test Realm",
      game: "Minecraft: Java",
      version: "1.20.1",
      software: "NeoForge",
      region: "Helsinki, Finland",
      status: "provisioning",
      playersOnline: 0,
      playersMax: 20,
      ramGb: 12,
      ip: "atm9-test.preview.invalid",
    },
  ],
  subscription: { status: "active", monthlyPriceEur: 12, renewsAt: "2026-06-12", source: "Stripe" },
}) as PanelOverview;

/** A fresh copy, so no caller can change the fixed data. */
export function previewOverview(): PanelOverview {
  return structuredClone(PREVIEW_OVERVIEW);
}
