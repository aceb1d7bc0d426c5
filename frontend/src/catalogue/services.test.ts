import { describe, expect, it } from "vitest";
import { createStore } from "../shared/store";
import { openProject, openTile, type OpenProject } from "./services";

describe("opening the project drawer", () => {
  it.each<[string, (drawer: ReturnType<typeof createStore<OpenProject | null>>) => void, OpenProject | null]>([
    ["a tile carries its author as the hint", (drawer) => openTile(drawer, { slug: "sky", author: "ann" }), { slug: "sky", authorHint: "ann" }],
    ["by slug alone the hint is empty", (drawer) => openProject(drawer, "sky"), { slug: "sky", authorHint: "" }],
    ["a tile without a slug opens nothing", (drawer) => openTile(drawer, { slug: "", author: "ann" }), null],
    ["another project replaces the one shown", (drawer) => (openTile(drawer, { slug: "a", author: "x" }), openProject(drawer, "b")), { slug: "b", authorHint: "" }],
  ])("%s", (_name, act, shown) => {
    const drawer = createStore<OpenProject | null>(null);
    act(drawer);
    expect(drawer.get()).toEqual(shown);
  });
});
