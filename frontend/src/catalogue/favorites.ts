// Favourite projects: Modrinth project ids, newest first, kept in the web view's local storage.

import { useSyncExternalStore } from "react";

export const FAVORITES_KEY = "modpack.launcher.favorites";

type Storage = Pick<globalThis.Storage, "getItem" | "setItem">;

function defaultStorage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null; // storage refused by the host: favourites live in memory only
  }
}

/** The stored list; anything unreadable counts as none, and only string elements are kept. */
export function loadFavorites(storage: Storage | null): string[] {
  let text: string | null = null;
  try {
    text = storage?.getItem(FAVORITES_KEY) ?? null;
  } catch {
    return [];
  }
  if (!text) return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

/** Unmarks an id (every copy of it) or marks it as the newest. */
export function toggleFavorite(ids: readonly string[], id: string): string[] {
  return ids.includes(id) ? ids.filter((other) => other !== id) : [id, ...ids];
}

export class FavoritesStore {
  private list: string[];
  private readonly listeners = new Set<() => void>();

  constructor(private readonly storage: Storage | null = defaultStorage()) {
    this.list = loadFavorites(storage);
    // Written back at once, so a damaged value is replaced by what the page reads from it.
    this.save();
  }

  get ids(): readonly string[] {
    return this.list;
  }

  has = (id: string): boolean => this.list.includes(id);

  toggle = (id: string): void => {
    this.list = toggleFavorite(this.list, id);
    this.save();
    this.listeners.forEach((listener) => listener());
  };

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private save(): void {
    try {
      this.storage?.setItem(FAVORITES_KEY, JSON.stringify(this.list));
    } catch {
      // A failed write leaves the list in memory as it is.
    }
  }
}

/** The store's list, re-rendering the caller on every change. */
export function useFavoriteIds(store: FavoritesStore): readonly string[] {
  return useSyncExternalStore(store.subscribe, () => store.ids);
}
