// Licence verdicts: what a project's licence lets the user do with a pack, and whether a pack
// together with its mods may be exported or published. Nothing about a licence is ever an error:
// what fits no rule is "unknown", read as strictly as possible.

import type { LicenseRecord } from "./modrinth";

export type LicenseTierName = "permissive" | "copyleft" | "creative-commons-share-alike" | "unknown" | "no-redistribution";

export type LicenseTier = {
  raw: LicenseRecord;
  tier: LicenseTierName;
  label: string;
  hint: string;
  derivativesAllowed: boolean;
  nonCommercial: boolean;
  noDerivatives: boolean;
};

export type LicensePermissions = {
  canEditLocally: boolean;
  canExportMrpack: boolean;
  canShareToTarnwick: boolean;
  reasons: string[];
  effectiveTier: LicenseTierName;
};

/** Least strict first. */
const TIER_RANK: Record<LicenseTierName, number> = {
  permissive: 0,
  copyleft: 1,
  "creative-commons-share-alike": 2,
  unknown: 3,
  "no-redistribution": 4,
};

export type TierColours = { base: string; text: string };

const TIER_COLOURS: Record<LicenseTierName, TierColours> = {
  permissive: { base: "#10b981", text: "#6ee7b7" },
  copyleft: { base: "#0ea5e9", text: "#7dd3fc" },
  "creative-commons-share-alike": { base: "#6366f1", text: "#a5b4fc" },
  unknown: { base: "#f59e0b", text: "#fcd34d" },
  "no-redistribution": { base: "#f43f5e", text: "#fda4af" },
};

export function tierColours(tier: string): TierColours {
  return TIER_COLOURS[tier as LicenseTierName] ?? TIER_COLOURS.unknown;
}

/** "All Rights Reserved" becomes all-rights-reserved, " Apache 2.0 " becomes apache-2.0. */
export function normaliseLicenseId(id: string): string {
  return id.trim().toLowerCase().replace(/\s+/g, "-");
}

const PERMISSIVE = new Set(["mit", "apache", "apache-2.0", "bsd", "bsd-2-clause", "bsd-3-clause", "bsl", "bsl-1.0", "cc0", "cc0-1.0", "isc", "mpl", "mpl-2.0", "unlicense", "zlib", "wtfpl"]);
const COPYLEFT = new Set([
  "gpl", "gpl-2.0-only", "gpl-2.0-or-later", "gpl-3.0-only", "gpl-3.0-or-later",
  "agpl", "agpl-3.0-only", "agpl-3.0-or-later",
  "lgpl", "lgpl-2.1-only", "lgpl-2.1-or-later", "lgpl-3.0-only", "lgpl-3.0-or-later",
  "epl-2.0",
]);
const NO_REDISTRIBUTION = new Set(["arr", "all-rights-reserved", "proprietary", "custom", "licenseref-arr", "licenseref-custom"]);

type FixedTier = Exclude<LicenseTierName, "creative-commons-share-alike">;

const FIXED: Record<FixedTier, { label: string; hint: string; derivativesAllowed: boolean }> = {
  permissive: { label: "Permissive", hint: "MIT/Apache-style. You can edit, repackage and redistribute with credit.", derivativesAllowed: true },
  copyleft: { label: "Share-alike", hint: "GPL/LGPL-style. You can modify and redistribute, but derivatives must use the same license.", derivativesAllowed: true },
  "no-redistribution": {
    label: "All rights reserved",
    hint: "You can install and play, but you can't re-share or repackage this pack without the author's permission.",
    derivativesAllowed: false,
  },
  unknown: { label: "Unknown license", hint: "We couldn't classify this license. Assume the strictest reading — local edits only.", derivativesAllowed: false },
};

function fixedTier(id: string): FixedTier | null {
  if (id === "") return "unknown";
  if (PERMISSIVE.has(id) || id.startsWith("mit-") || id === "0bsd") return "permissive";
  if (COPYLEFT.has(id) || id.startsWith("gpl-") || id.startsWith("lgpl-") || id.startsWith("agpl-")) return "copyleft";
  if (NO_REDISTRIBUTION.has(id)) return "no-redistribution";
  if (id.startsWith("cc-")) return null;
  if (id.startsWith("licenseref-")) return "no-redistribution";
  return "unknown";
}

/** A token stands on its own: no letter, digit or underscore right before or after it. */
function hasToken(id: string, token: string): boolean {
  return new RegExp(`(^|[^a-z0-9_])${token}($|[^a-z0-9_])`).test(id);
}

function toRecord(licence: string | LicenseRecord | null | undefined): LicenseRecord {
  if (typeof licence === "string") return { id: licence };
  if (licence && typeof licence === "object") return { ...licence, id: typeof licence.id === "string" ? licence.id : "" };
  return { id: "" };
}

export function classifyLicense(licence?: string | LicenseRecord | null): LicenseTier {
  const raw = toRecord(licence);
  const id = normaliseLicenseId(raw.id);
  const fixed = fixedTier(id);
  if (fixed !== null) {
    return {
      raw,
      tier: fixed,
      ...FIXED[fixed],
      nonCommercial: false,
      noDerivatives: fixed === "no-redistribution" && raw.id.toLowerCase().includes("nd"),
    };
  }
  const nonCommercial = hasToken(id, "nc");
  const noDerivatives = hasToken(id, "nd");
  if (noDerivatives) {
    return {
      raw,
      tier: "no-redistribution",
      label: "No derivatives",
      hint: "This license forbids derivative works — you can use the pack, but not modify or re-share it.",
      derivativesAllowed: false,
      nonCommercial,
      noDerivatives,
    };
  }
  return {
    raw,
    tier: "creative-commons-share-alike",
    label: "Creative Commons",
    hint: nonCommercial
      ? "Non-commercial use only. You can modify and share, but only for non-paid contexts."
      : "Creative Commons — modify and share, just keep attribution.",
    derivativesAllowed: true,
    nonCommercial,
    noDerivatives,
  };
}

function locksSharing(verdict: LicenseTier): boolean {
  return !verdict.derivativesAllowed || verdict.noDerivatives;
}

function rank(tier: string): number {
  return TIER_RANK[tier as LicenseTierName] ?? TIER_RANK.unknown;
}

/** The sharing verdict on a pack with its mods: the strictest tier, and one reason per lock. */
export function licensePermissions(pack: LicenseTier, mods: LicenseTier[] = []): LicensePermissions {
  let effectiveTier: LicenseTierName = "permissive";
  const reasons: string[] = [];
  [pack, ...mods].forEach((verdict, position) => {
    if (rank(verdict.tier) > rank(effectiveTier)) effectiveTier = verdict.tier;
    if (!locksSharing(verdict)) return;
    reasons.push(
      position === 0
        ? `Pack license (${verdict.label}) doesn't allow re-sharing.`
        : `Bundled mod uses ${verdict.label} — can't redistribute its binary.`,
    );
  });
  const shareable = reasons.length === 0;
  return { canEditLocally: true, canExportMrpack: shareable, canShareToTarnwick: shareable, reasons, effectiveTier };
}
