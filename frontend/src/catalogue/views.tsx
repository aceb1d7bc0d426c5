// The catalogue's tabs and drawer as the frame shows them, joined to the page's services.

import { useMemo } from "react";
import { openExternal } from "../bridge";
import { statusById } from "../library";
import { useStore } from "../shared/store";
import type { OverlayProps, TabViewProps } from "../shared/viewProps";
import { BrowseTab } from "./BrowseTab";
import { DiscoverTab } from "./DiscoverTab";
import type { HeroTarget } from "./HeroCarousel";
import { descriptorFromHit, descriptorFromTile } from "./install";
import { projectRef } from "./modrinth";
import { ProjectDrawer } from "./ProjectDrawer";
import { openProject, openTile, type CatalogueServices } from "./services";
import type { FavoritesStore } from "./favorites";

export function DiscoverView({ setActiveTab, services }: TabViewProps<CatalogueServices>) {
  const library = useStore(services.library); // install states follow the library live
  // The frame draws the top bar's text again at every key; Discover takes the keys from the text
  // itself, so its tab is drawn again only for the library it shows, never for a key.
  return useMemo(() => {
    const { projectDrawer, libraryRequests } = services;
    const onHeroCta = (target: HeroTarget) => (target.kind === "tab" ? setActiveTab(target.tab) : openExternal(target.url));
    return (
      <DiscoverTab
        query={services.typedSearch}
        onOpen={(tile) => openTile(projectDrawer, tile)}
        onOpenBySlug={(slug) => openProject(projectDrawer, slug)}
        onInstall={(tile) => {
          const descriptor = descriptorFromTile(tile);
          if (descriptor) libraryRequests.requestPackInstall(descriptor);
        }}
        resolveStatus={(id) => statusById(library, id)}
        onHeroCta={onHeroCta}
        onViewAll={() => setActiveTab("browse")}
      />
    );
  }, [services, setActiveTab, library]);
}

export function BrowseView({ services }: TabViewProps<CatalogueServices>) {
  const { projectDrawer, libraryRequests, favorites } = services;
  useStore(services.library);
  useStore(favorites);
  return (
    <BrowseTab
      query={services.typedSearch}
      onOpen={(hit) => openProject(projectDrawer, projectRef(hit))}
      onInstall={(hit) => {
        const descriptor = descriptorFromHit(hit);
        if (descriptor) libraryRequests.requestPackInstall(descriptor);
      }}
      resolveStatus={libraryRequests.resolveStatusById}
      isFavorite={favorites.has}
      onToggleFavorite={favorites.toggle}
    />
  );
}

export function ProjectDrawerOverlay({ services }: OverlayProps<CatalogueServices>) {
  const { projectDrawer, libraryRequests } = services;
  const open = useStore(projectDrawer);
  useStore(services.library);
  return (
    <ProjectDrawer
      slug={open?.slug ?? null}
      authorHint={open?.authorHint ?? ""}
      installStatusOf={(project) => libraryRequests.statusBySlug(project.slug, project.id)}
      onClose={() => projectDrawer.set(null)}
      onInstall={libraryRequests.requestPackInstall}
    />
  );
}

/** The number of favourites, for the Browse entry of the sidebar. */
export function useFavoriteCount(favorites: FavoritesStore): number {
  return useStore(favorites).length;
}
