import { describe, expect, it } from "vitest";
import { memoryStorage } from "../shared/storage";
import { createPreferencesStore, DEFAULT_PREFS, loadPrefs, normaliseRamMb, PREFS_KEY } from "./prefs";

const stored = (record: unknown) => memoryStorage({ [PREFS_KEY]: typeof record === "string" ? record : JSON.stringify(record) });

describe("loading preferences", () => {
  it.each([
    [1000, 1024],
    [5000, 5120],
    [100000, 32768],
    [4224, 4352],
    [4223, 4096],
    [-5, 1024],
    ["8192", 4096],
    [null, 4096],
  ])("ramMb %j loads as %i", (ramMb, expected) => {
    expect(loadPrefs(stored({ ramMb })).ramMb).toBe(expected);
  });

  it.each([
    ["{not json", DEFAULT_PREFS],
    ["", DEFAULT_PREFS],
    ["[1,2]", DEFAULT_PREFS],
    ["null", DEFAULT_PREFS],
  ])("%j gives every default", (text, expected) => {
    expect(loadPrefs(stored(text))).toEqual(expected);
  });

  it("takes each key on its own and drops unknown ones", () => {
    const prefs = loadPrefs(
      stored({ defaultTab: "editor", lastTab: "editor", accentIntensity: "loud", javaPath: 7, editorTosAcceptedAt: "yes", extra: 1 }),
    );
    expect(prefs).toEqual(DEFAULT_PREFS);
    const valid = loadPrefs(stored({ defaultTab: "news", lastTab: "settings", accentIntensity: "high", javaPath: "/opt/java", editorTosAcceptedAt: 1700000000 }));
    expect(valid).toEqual({ ...DEFAULT_PREFS, defaultTab: "news", lastTab: "settings", accentIntensity: "high", javaPath: "/opt/java", editorTosAcceptedAt: 1700000000 });
  });

  it("a storage that throws gives the defaults, and a failing write keeps the values in memory", () => {
    const broken = {
      getItem: () => {
        throw new Error("denied");
      },
      setItem: () => {
        throw new Error("full");
      },
      removeItem: () => {},
    };
    const store = createPreferencesStore(broken);
    expect(store.get()).toEqual(DEFAULT_PREFS);
    store.update("ramMb", 8192);
    expect(store.get().ramMb).toBe(8192);
  });
});

describe("the preferences store", () => {
  it("writes the whole record after each change and resets to the defaults", () => {
    const storage = stored({ ramMb: 6144, javaPath: "/j", editorTosAcceptedAt: 5, lastTab: "browse" });
    const store = createPreferencesStore(storage);
    store.update("accentIntensity", "low");
    expect(JSON.parse(storage.getItem(PREFS_KEY)!)).toEqual({ ...DEFAULT_PREFS, ramMb: 6144, javaPath: "/j", editorTosAcceptedAt: 5, lastTab: "browse", accentIntensity: "low" });
    store.reset();
    expect(JSON.parse(storage.getItem(PREFS_KEY)!)).toEqual(DEFAULT_PREFS);
    expect(store.get()).toEqual(DEFAULT_PREFS);
  });

  it("rounds halves up", () => {
    expect(normaliseRamMb(4224)).toBe(4352);
    expect(normaliseRamMb(4223.9)).toBe(4096);
  });
});
