import { describe, expect, it } from "vitest";
import { classifyLicense, licensePermissions, normaliseLicenseId, tierColours, type LicenseTier } from "./license";
import type { LicenseRecord } from "./modrinth";

const HINTS = {
  permissive: "MIT/Apache-style. You can edit, repackage and redistribute with credit.",
  copyleft: "GPL/LGPL-style. You can modify and redistribute, but derivatives must use the same license.",
  arr: "You can install and play, but you can't re-share or repackage this pack without the author's permission.",
  unknown: "We couldn't classify this license. Assume the strictest reading — local edits only.",
  nd: "This license forbids derivative works — you can use the pack, but not modify or re-share it.",
  nc: "Non-commercial use only. You can modify and share, but only for non-paid contexts.",
  cc: "Creative Commons — modify and share, just keep attribution.",
};

type Row = [licence: string | LicenseRecord | null | undefined, tier: string, label: string, hint: string, flags: string, canExport: boolean];

// flags: d = derivativesAllowed, c = nonCommercial, n = noDerivatives
describe("licence classification and the pack's own sharing verdict", () => {
  it.each<Row>([
    ["MIT", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["  mit  ", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["MIT-0", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["0BSD", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["Apache 2.0", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["CC0-1.0", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["wtfpl", "permissive", "Permissive", HINTS.permissive, "d", true],
    ["GPL 3", "copyleft", "Share-alike", HINTS.copyleft, "d", true],
    ["LGPL-3.0-only", "copyleft", "Share-alike", HINTS.copyleft, "d", true],
    ["agpl-9", "copyleft", "Share-alike", HINTS.copyleft, "d", true],
    ["EPL-2.0", "copyleft", "Share-alike", HINTS.copyleft, "d", true],
    ["EPL-1.0", "unknown", "Unknown license", HINTS.unknown, "", false],
    ["gplv3", "unknown", "Unknown license", HINTS.unknown, "", false],
    ["", "unknown", "Unknown license", HINTS.unknown, "", false],
    ["   ", "unknown", "Unknown license", HINTS.unknown, "", false],
    [undefined, "unknown", "Unknown license", HINTS.unknown, "", false],
    [null, "unknown", "Unknown license", HINTS.unknown, "", false],
    ["All Rights Reserved", "no-redistribution", "All rights reserved", HINTS.arr, "", false],
    ["ARR", "no-redistribution", "All rights reserved", HINTS.arr, "", false],
    ["LicenseRef-All-Rights-Reserved", "no-redistribution", "All rights reserved", HINTS.arr, "", false],
    ["licenseREF-anything", "no-redistribution", "All rights reserved", HINTS.arr, "", false],
    ["LicenseRef-Custom", "no-redistribution", "All rights reserved", HINTS.arr, "", false],
    // A fixed no-redistribution verdict marks no-derivatives when the id holds the letters nd anywhere.
    ["LicenseRef-Brand-Rules", "no-redistribution", "All rights reserved", HINTS.arr, "n", false],
    ["CC-BY-4.0", "creative-commons-share-alike", "Creative Commons", HINTS.cc, "d", true],
    ["CC-BY-SA-4.0", "creative-commons-share-alike", "Creative Commons", HINTS.cc, "d", true],
    ["CC-BY-NC-SA-4.0", "creative-commons-share-alike", "Creative Commons", HINTS.nc, "dc", true],
    ["cc-by-nc", "creative-commons-share-alike", "Creative Commons", HINTS.nc, "dc", true],
    ["cc-by-ncx", "creative-commons-share-alike", "Creative Commons", HINTS.cc, "d", true],
    ["cc-by-nc_x", "creative-commons-share-alike", "Creative Commons", HINTS.cc, "d", true],
    ["CC-BY-ND-4.0", "no-redistribution", "No derivatives", HINTS.nd, "n", false],
    ["CC-BY-NC-ND-4.0", "no-redistribution", "No derivatives", HINTS.nd, "cn", false],
    [{ id: "MIT", name: "MIT License", url: "https://opensource.org/licenses/MIT" }, "permissive", "Permissive", HINTS.permissive, "d", true],
    [{ id: "LicenseRef-ARR", name: "All Rights Reserved", url: null }, "no-redistribution", "All rights reserved", HINTS.arr, "", false],
  ])("%j is %s", (licence, tier, label, hint, flags, canExport) => {
    const verdict = classifyLicense(licence);
    expect({ tier: verdict.tier, label: verdict.label, hint: verdict.hint }).toEqual({ tier, label, hint });
    expect({
      derivativesAllowed: verdict.derivativesAllowed,
      nonCommercial: verdict.nonCommercial,
      noDerivatives: verdict.noDerivatives,
    }).toEqual({ derivativesAllowed: flags.includes("d"), nonCommercial: flags.includes("c"), noDerivatives: flags.includes("n") });
    const permissions = licensePermissions(verdict);
    expect(permissions.canEditLocally).toBe(true);
    expect(permissions.canExportMrpack).toBe(canExport);
    expect(permissions.canShareToTarnwick).toBe(canExport);
    expect(permissions.effectiveTier).toBe(tier);
    expect(permissions.reasons).toEqual(canExport ? [] : [`Pack license (${label}) doesn't allow re-sharing.`]);
  });

  it("keeps the licence it was given as raw", () => {
    expect(classifyLicense("MIT").raw).toEqual({ id: "MIT" });
    expect(classifyLicense(undefined).raw).toEqual({ id: "" });
    const record = { id: "GPL-3.0-only", name: "GNU GPL v3", url: "https://www.gnu.org/licenses/gpl-3.0.html" };
    expect(classifyLicense(record).raw).toEqual(record);
  });
});

describe("sharing verdict of a pack with its mods", () => {
  const v = (id: string) => classifyLicense(id);
  it.each<[string, LicenseTier, LicenseTier[], string, string[]]>([
    ["all permissive", v("MIT"), [v("Apache-2.0"), v("ISC")], "permissive", []],
    ["one all-rights-reserved mod", v("MIT"), [v("MIT"), v("ARR")], "no-redistribution", ["Bundled mod uses All rights reserved — can't redistribute its binary."]],
    ["non-commercial mod in a copyleft pack", v("GPL-3.0-only"), [v("CC-BY-NC-4.0")], "creative-commons-share-alike", []],
    [
      "pack first, then mods in order",
      v(""),
      [v("CC-BY-ND-4.0"), v("MIT"), v("proprietary")],
      "no-redistribution",
      [
        "Pack license (Unknown license) doesn't allow re-sharing.",
        "Bundled mod uses No derivatives — can't redistribute its binary.",
        "Bundled mod uses All rights reserved — can't redistribute its binary.",
      ],
    ],
    ["a stricter tier earlier is not loosened later", v("ARR"), [v("MIT")], "no-redistribution", ["Pack license (All rights reserved) doesn't allow re-sharing."]],
  ])("%s", (_name, pack, mods, effectiveTier, reasons) => {
    const permissions = licensePermissions(pack, mods);
    expect(permissions).toEqual({
      canEditLocally: true,
      canExportMrpack: reasons.length === 0,
      canShareToTarnwick: reasons.length === 0,
      reasons,
      effectiveTier,
    });
  });
});

describe("normalising and colours", () => {
  it.each([
    [" All  Rights\tReserved ", "all-rights-reserved"],
    ["Apache 2.0", "apache-2.0"],
    ["MIT", "mit"],
  ])("%j normalises to %j", (id, normal) => expect(normaliseLicenseId(id)).toBe(normal));

  it("gives a tier outside the five the colours of unknown", () => {
    expect(tierColours("permissive")).toEqual({ base: "#10b981", text: "#6ee7b7" });
    expect(tierColours("something-else")).toEqual(tierColours("unknown"));
  });
});
