import { describe, expect, it } from "vitest";
import { createdInstancePack, editorInitials, formatModSize, loaderCategory, modHitState } from "./logic";

describe("the mod search's loader category", () => {
  it.each([
    ["fabric 0.16.9", "fabric"],
    ["Fabric 0.16.9", "fabric"],
    ["quilt 0.27.1", "quilt"],
    ["forge 47.3.0", "forge"],
    ["neoforge 21.1.77", "neoforge"],
    ["  fabric  ", "fabric"],
    ["fabric", "fabric"],
    // A plain instance has no mod loader: filtering by a made-up category would match nothing.
    ["vanilla", null],
    ["", null],
    [null, null],
    [undefined, null],
    ["liteloader 1.12", null],
    // Only the first word counts, so a version that looks like a loader does not leak in.
    ["0.16.9 fabric", null],
  ])("%j filters by %j", (label, category) => {
    expect(loaderCategory(label)).toBe(category);
  });
});

describe("a search hit's row state", () => {
  const none = new Set<string>();
  it.each([
    ["added wins over everything", { added: new Set(["p"]), inPack: new Set(["p"]), adding: "p" }, "added"],
    ["in pack wins over adding", { added: none, inPack: new Set(["p"]), adding: "p" }, "in-pack"],
    ["adding when it is the one being added", { added: none, inPack: none, adding: "p" }, "adding"],
    ["another project being added leaves this one addable", { added: new Set(["q"]), inPack: new Set(["r"]), adding: "q" }, "add"],
    ["nothing known", { added: none, inPack: none, adding: null }, "add"],
  ] as const)("%s", (_name, state, expected) => {
    expect(modHitState("p", state)).toBe(expected);
  });

  it("a hit without a project id offers nothing, whatever else is marked", () => {
    expect(modHitState(null, { added: none, inPack: none, adding: null })).toBe("unavailable");
  });
});

describe("mod sizes", () => {
  it.each([
    [0, "—"],
    [1, "1 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [5 * 1048576 + 524288, "5.5 MB"],
  ])("%i bytes show %s", (bytes, text) => {
    expect(formatModSize(bytes)).toBe(text);
  });
});

describe("a created instance's library record", () => {
  const now = Date.UTC(2026, 0, 2, 3, 4, 5, 6);
  it.each([
    ["vanilla", null, "Mojang", "Vanilla Minecraft 1.20.1", "vanilla"],
    ["fabric", "fabric 0.16.9", "FabricMC", "Fabric 1.20.1", "fabric 0.16.9"],
    ["quilt", "quilt 0.27.1", "QuiltMC", "Quilt 1.20.1", "quilt 0.27.1"],
  ] as const)("%s", (loader, answered, author, description, shownLoader) => {
    const pack = createdInstancePack({ instancePath: "/i/x", packName: "X", minecraftVersion: "1.20.1", loader: answered }, loader, "1.20.1", now);
    expect(pack).toEqual({
      id: `${loader}-1.20.1-${now}`,
      slug: `${loader}-1.20.1`,
      name: "X",
      author,
      description,
      version: "1.20.1",
      minecraftVersion: "1.20.1",
      iconUrl: null,
      installedAt: "2026-01-02T03:04:05.006Z",
      lastPlayedAt: null,
      sizeBytes: 0,
      instancePath: "/i/x",
      loader: shownLoader,
      origin: "created",
    });
  });
});

it("initials are the name's first two characters, upper-cased", () => {
  expect([editorInitials("sodium"), editorInitials("x"), editorInitials(""), editorInitials("ébène")]).toEqual(["SO", "X", "", "ÉB"]);
});
