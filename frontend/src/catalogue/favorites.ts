// Favourite projects: Modrinth project ids, newest first, kept in the web view's local storage.

import { useSyncExternalStore } from "react";
import { pageStorage, readStored, writeStored, type KeyValueStorage } from "../shared/storage";

export const FAVORITES_KEY = "modpack.launcher.favorites";


/** The stored list; anything unreadable counts as none, and only string elements are kept. */
export function loadFavorites(storage: KeyValueStorage | undefined): string[] {
  const text = readStored(storage, FAVORITES_KEY);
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

  constructor(private readonly storage: KeyValueStorage | undefined = pageStorage()) {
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
    writeStored(this.storage, FAVORITES_KEY, JSON.stringify(this.list));
  }
}

/** The store's list, re-rendering the caller on every change. */
export function useFavoriteIds(store: FavoritesStore): readonly string[] {
  return useSyncExternalStore(store.subscribe, () => store.ids);
}
