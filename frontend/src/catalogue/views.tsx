// The catalogue's tabs and drawer as the frame shows them, joined to the page's services.

import { openExternal } from "../bridge";
import { useStore } from "../shared/store";
import type { OverlayProps, TabViewProps } from "../shared/viewProps";
import { BrowseTab } from "./BrowseTab";
import { DiscoverTab } from "./DiscoverTab";
import type { HeroTarget } from "./HeroCarousel";
import { descriptorFromHit, descriptorFromTile, IDLE } from "./install";
import { ProjectDrawer } from "./ProjectDrawer";
import { openProject, openTile, type CatalogueServices } from "./services";
import type { FavoritesStore } from "./favorites";

export function DiscoverView({ setActiveTab, services }: TabViewProps<CatalogueServices>) {
  const { projectDrawer, libraryRequests } = services;
  useStore(services.library); // install states follow the library live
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
      resolveStatus={libraryRequests.resolveStatusById}
      onHeroCta={onHeroCta}
      onViewAll={() => setActiveTab("browse")}
    />
  );
}

export function BrowseView({ services }: TabViewProps<CatalogueServices>) {
  const { projectDrawer, libraryRequests, favorites } = services;
  useStore(services.library);
  useStore(favorites);
  return (
    <BrowseTab
      query={services.typedSearch}
      onOpen={(slug) => openProject(projectDrawer, slug)}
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
      installStatus={open ? libraryRequests.statusBySlug(open.slug) : IDLE}
      onClose={() => projectDrawer.set(null)}
      onInstall={libraryRequests.requestPackInstall}
    />
  );
}

/** The number of favourites, for the Browse entry of the sidebar. */
export function useFavoriteCount(favorites: FavoritesStore): number {
  return useStore(favorites).length;
}
