import { describe, expect, it } from "vitest";
import { memoryStorage } from "../shared/storage";
import { FAVORITES_KEY, FavoritesStore, loadFavorites, toggleFavorite } from "./favorites";

function storageWith(initial?: string, failWrites = false) {
  const storage = memoryStorage(initial === undefined ? {} : { [FAVORITES_KEY]: initial });
  if (failWrites) storage.setItem = () => { throw new Error("QuotaExceededError"); };
  return { ...storage, stored: () => storage.entries()[FAVORITES_KEY] };
}

describe("loading favourites", () => {
  it.each<[string, string | undefined, string[]]>([
    ["no value", undefined, []],
    ["an empty value", "", []],
    ["not JSON", "{oops", []],
    ["JSON that is no array", '{"a":1}', []],
    ["an array of strings, in order", '["b","a"]', ["b", "a"]],
    ["an array of mixed values keeps the strings", '["a",1,null,"b",{"c":1},["d"]]', ["a", "b"]],
  ])("%s", (_name, stored, ids) => expect(loadFavorites(storageWith(stored))).toEqual(ids));

  it("reads none when the storage itself refuses", () => {
    const refusing = { ...memoryStorage(), getItem: () => { throw new Error("SecurityError"); } };
    expect(loadFavorites(refusing)).toEqual([]);
  });
});

describe("toggleFavorite", () => {
  it.each<[string, string[], string, string[]]>([
    ["marks at the front", ["a", "b"], "c", ["c", "a", "b"]],
    ["unmarks", ["a", "b"], "a", ["b"]],
    ["unmarks every copy", ["a", "b", "a"], "a", ["b"]],
  ])("%s", (_name, ids, id, after) => expect(toggleFavorite(ids, id)).toEqual(after));
});

describe("FavoritesStore", () => {
  it("rewrites what it read at once: an unreadable value becomes [] and non-strings are dropped", () => {
    const broken = storageWith("not json");
    new FavoritesStore(broken);
    expect(broken.stored()).toBe("[]");
    const mixed = storageWith('["a",2,"b"]');
    new FavoritesStore(mixed);
    expect(mixed.stored()).toBe('["a","b"]');
  });

  it("lists newest first, writes every change, tells its listeners", () => {
    const storage = storageWith();
    const store = new FavoritesStore(storage);
    let changes = 0;
    store.subscribe(() => changes++);
    ["x", "y", "z"].forEach(store.toggle);
    expect(store.get()).toEqual(["z", "y", "x"]);
    expect(JSON.parse(storage.stored())).toEqual(["z", "y", "x"]);
    store.toggle("y");
    store.toggle("q");
    store.toggle("q");
    expect(store.has("y")).toBe(false);
    expect(store.has("q")).toBe(false);
    expect(store.has("x")).toBe(true);
    expect(storage.stored()).toBe('["z","x"]');
    expect(changes).toBe(6);
  });

  it("keeps working in memory when writes fail", () => {
    const store = new FavoritesStore(storageWith('["a"]', true));
    store.toggle("b");
    expect(store.get()).toEqual(["b", "a"]);
  });

  it("survives a reload through the key", () => {
    const storage = memoryStorage();
    new FavoritesStore(storage).toggle("kept");
    expect(new FavoritesStore(storage).get()).toEqual(["kept"]);
  });
});
