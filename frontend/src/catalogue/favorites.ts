// Favourite projects: Modrinth project ids, newest first, kept in the web view's local storage.

import { pageStorage, readStored, writeStored, type KeyValueStorage } from "../shared/storage";
import { createStore, type Readable, type Store } from "../shared/store";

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

/** The favourite ids, newest first; views read them with useStore. */
export class FavoritesStore implements Readable<readonly string[]> {
  private readonly store: Store<readonly string[]>;

  constructor(private readonly storage: KeyValueStorage | undefined = pageStorage()) {
    const ids = loadFavorites(storage);
    // Written back at once, so a damaged value is replaced by what the page reads from it.
    this.save(ids);
    this.store = createStore<readonly string[]>(ids);
  }

  get = (): readonly string[] => this.store.get();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  has = (id: string): boolean => this.store.get().includes(id);

  toggle = (id: string): void => {
    const ids = toggleFavorite(this.store.get(), id);
    this.save(ids);
    this.store.set(ids);
  };

  private save(ids: readonly string[]): void {
    writeStored(this.storage, FAVORITES_KEY, JSON.stringify(ids));
  }
}
