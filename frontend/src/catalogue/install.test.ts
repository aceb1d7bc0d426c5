import { describe, expect, it } from "vitest";
import { descriptorFromHit, descriptorFromTile } from "./install";
import type { CatalogueHit } from "./modrinth";
import { toPackTile } from "./tiles";

const hit = (extra: Partial<CatalogueHit>): CatalogueHit => ({
  project_id: "P1",
  slug: "sky",
  title: "Sky",
  author: "ann",
  description: "A pack",
  downloads: 10,
  follows: 1,
  icon_url: null,
  game_versions: ["1.20.1", "1.21"],
  ...extra,
});

describe("what an install hands the library", () => {
  it.each<[string, Partial<CatalogueHit>, string | null]>([
    ["a hit with its slug installs by the slug", {}, "sky"],
    ["a hit without its slug installs by its project id", { slug: "" }, "P1"],
    ["a hit without a project id installs nothing", { project_id: null }, null],
    ["a hit with neither installs nothing", { project_id: null, slug: "" }, null],
  ])("%s", (_name, extra, slug) => {
    const descriptor = descriptorFromHit(hit(extra));
    expect(descriptor?.slug ?? null).toBe(slug);
    if (descriptor) expect(descriptor).toMatchObject({ id: "P1", name: "Sky", author: "ann", description: "A pack", version: "1.21", iconUrl: null });
  });

  it("a Discover tile without its slug installs nothing", () => {
    expect(descriptorFromTile(toPackTile(hit({ slug: "" }), 0))).toBeNull();
  });
});
