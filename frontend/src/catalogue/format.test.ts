import { describe, expect, it } from "vitest";
import { catalogueInitials, formatBytes, formatCount, formatRelativeTime, packVersionLabel } from "./format";
import { toPackTile, TONE_ORDER } from "./tiles";
import type { CatalogueHit } from "./modrinth";

describe("formatCount", () => {
  it.each([
    [0, "0"],
    [999, "999"],
    [1000, "1.0K"],
    [1500, "1.5K"],
    [999_999, "1000.0K"],
    [1_000_000, "1.0M"],
    [2_340_000, "2.3M"],
    [1_250_000_000, "1250.0M"],
    // Figures a hit left out or sent broken.
    [undefined, "—"],
    [null, "—"],
    [Number.NaN, "—"],
    ["12" as unknown as number, "—"],
  ])("%s shows %s", (n, text) => expect(formatCount(n)).toBe(text));
});

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [1024 * 1024 - 1, "1024.0 KB"],
    [1024 * 1024, "1.0 MB"],
    [52_428_800, "50.0 MB"],
    [1024 ** 3, "1.0 GB"],
    [1.5 * 1024 ** 3, "1.5 GB"],
  ])("%d shows %s", (n, text) => expect(formatBytes(n)).toBe(text));
});

describe("formatRelativeTime", () => {
  const now = Date.parse("2026-06-01T12:00:00.000Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const minute = 60_000;
  const hour = 60 * minute;
  const day = 24 * hour;
  it.each<[string, string | null | undefined, string]>([
    ["absent", undefined, "—"],
    ["null", null, "—"],
    ["empty", "", "—"],
    ["not a date", "soon", "soon"],
    ["a few seconds", ago(30_000), "Just now"],
    ["59 minutes", ago(59 * minute), "Just now"],
    ["90 minutes", ago(90 * minute), "1h ago"],
    ["23 hours 59 minutes", ago(day - minute), "23h ago"],
    ["exactly a day", ago(day), "1d ago"],
    ["29 days", ago(29 * day), "29d ago"],
    ["30 days", ago(30 * day), "1mo ago"],
    ["45 days", ago(45 * day), "1mo ago"],
    ["359 days", ago(359 * day), "11mo ago"],
    ["360 days", ago(360 * day), "1y ago"],
    ["400 days", ago(400 * day), "1y ago"],
    ["800 days", ago(800 * day), "2y ago"],
    ["the future", new Date(now + 5 * day).toISOString(), "Just now"],
  ])("%s", (_name, text, shown) => expect(formatRelativeTime(text, now)).toBe(shown));
});

describe("packVersionLabel", () => {
  it.each<[string, Partial<CatalogueHit>, string]>([
    ["latest version wins", { latest_version: "5.2.1", game_versions: ["1.20.1"] }, "5.2.1"],
    ["empty latest version falls back", { latest_version: "", game_versions: ["1.20.1"] }, "1.20.1"],
    ["greatest game version by character order", { game_versions: ["1.20.1", "1.21", "1.9"] }, "1.9"],
    ["order of the list does not matter", { game_versions: ["1.9", "1.21", "1.20.1"] }, "1.9"],
    ["neither", {}, "—"],
    ["an empty list", { game_versions: [] }, "—"],
  ])("%s", (_name, hit, label) => expect(packVersionLabel(hit)).toBe(label));
});

describe("catalogueInitials", () => {
  it.each([
    ["All the Mods 9", "AT"],
    ["create", "CRE"],
    ["[Create] Above and Beyond", "CA"],
    ["[ ]", ""],
    ["   ", ""],
    ["  sky   block ", "SB"],
    ["Ab", "AB"],
    ["Über Pack", "ÜP"],
  ])("%j gives %j", (title, initials) => expect(catalogueInitials(title)).toBe(initials));
});

describe("toPackTile", () => {
  const hit: CatalogueHit = {
    project_id: "P1",
    slug: "sky",
    title: "Sky",
    author: "ann",
    description: "d",
    downloads: 2_340_000,
    follows: 3,
    icon_url: "",
    game_versions: ["1.20.1"],
  };
  it("formats the hit and takes the tone of its position modulo 8", () => {
    expect(toPackTile(hit, 9)).toEqual({
      id: "P1",
      slug: "sky",
      name: "Sky",
      author: "ann",
      description: "d",
      downloads: "2.3M",
      version: "1.20.1",
      tone: "amber",
      iconUrl: null,
    });
    expect([0, 4, 8].map((position) => toPackTile(hit, position).tone)).toEqual(["violet", "azure", "violet"]);
    expect(TONE_ORDER).toEqual(["violet", "amber", "magma", "forest", "azure", "ember", "ice", "sand"]);
  });
});
