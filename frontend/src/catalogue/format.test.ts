import { describe, expect, it } from "vitest";
import { catalogueInitials, packVersionLabel } from "./format";
import { toPackTile, TONE_ORDER } from "./tiles";
import type { CatalogueHit } from "./modrinth";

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
