// The catalogue's controllers, made once per page load: favourites, which project the drawer
// shows, and the pack library's install requests and status lookups.

import { libraryRequests, LibraryStore, type LibraryConfirm, type LibraryRequests, type LibraryToasts, type LibraryState } from "../library";
import { createStore, type Readable } from "../shared/store";
import { FavoritesStore } from "./favorites";
import type { PackTile } from "./tiles";

export type DrawerState = { slug: string | null; authorHint: string };

export interface ProjectDrawerController extends Readable<DrawerState> {
  /** From a Discover tile or row: its author becomes the drawer's author hint. */
  openPack(tile: Pick<PackTile, "slug" | "author">): void;
  openPackBySlug(slug: string): void;
  close(): void;
}

const CLOSED: DrawerState = { slug: null, authorHint: "" };

/** One drawer at a time: opening another project replaces the one shown; no slug, nothing opens. */
export function createProjectDrawerController(): ProjectDrawerController {
  const state = createStore<DrawerState>(CLOSED);
  const open = (slug: string, authorHint: string) => {
    if (slug) state.set({ slug, authorHint });
  };
  return {
    get: state.get,
    subscribe: state.subscribe,
    openPack: (tile) => open(tile.slug, tile.author),
    openPackBySlug: (slug) => open(slug, ""),
    close: () => state.set(CLOSED),
  };
}

/** What the catalogue asks of the pack library, and the library's state to follow its changes. */
export type CatalogueLibrary = Pick<LibraryRequests, "requestPackInstall" | "resolveStatusById" | "statusBySlug"> & Readable<LibraryState>;

export interface CatalogueServices {
  favorites: FavoritesStore;
  drawer: ProjectDrawerController;
  library: CatalogueLibrary;
  dispose(): void;
}

// Until the page's services hold the pack library themselves, the catalogue keeps its own store
// of it: the same store, requests and toasts the library's own views use.
function standInLibrary(toasts: LibraryToasts, confirm: LibraryConfirm): { library: CatalogueLibrary; stop: () => void } {
  const store = new LibraryStore();
  const stop = store.start();
  const { requestPackInstall, resolveStatusById, statusBySlug } = libraryRequests(store, toasts, confirm);
  return { library: { requestPackInstall, resolveStatusById, statusBySlug, get: store.get, subscribe: store.subscribe }, stop };
}

export function createCatalogueServices(toasts: LibraryToasts, confirm: LibraryConfirm): CatalogueServices {
  const { library, stop } = standInLibrary(toasts, confirm);
  return { favorites: new FavoritesStore(), drawer: createProjectDrawerController(), library, dispose: stop };
}
