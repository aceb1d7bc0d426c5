// What the catalogue's views take from the page's services: the project drawer's store, the pack
// library with its requests, and the favourites. Opening a project goes through one rule here.

import type { LibraryRequests, LibraryState } from "../library";
import type { Readable, Store } from "../shared/store";
import type { FavoritesStore } from "./favorites";
import type { PackTile } from "./tiles";

/**
 * The project the drawer shows, and the author to install it under (empty when unknown). `slug`
 * is what Modrinth is asked for: the slug, or the project id where the slug is not known.
 */
export type OpenProject = { slug: string; authorHint: string };

export interface CatalogueServices {
  projectDrawer: Store<OpenProject | null>;
  library: Readable<LibraryState>;
  libraryRequests: Pick<LibraryRequests, "requestPackInstall" | "resolveStatusById" | "statusBySlug">;
  favorites: FavoritesStore;
  /** The top bar's search text, key by key (the view's `query` is the same text as last drawn). */
  typedSearch: Readable<string>;
}

/** One drawer at a time: opening another project replaces the one shown; no slug opens nothing. */
export function openProject(drawer: Store<OpenProject | null>, slug: string, authorHint = ""): void {
  if (slug) drawer.set({ slug, authorHint });
}

/** From a Discover tile or row: its author becomes the drawer's author hint. */
export function openTile(drawer: Store<OpenProject | null>, tile: Pick<PackTile, "slug" | "author">): void {
  openProject(drawer, tile.slug, tile.author);
}
