// The catalogue's tabs and drawer as the frame shows them, joined to the catalogue's controllers.

import { openExternal } from "../bridge";
import { useStore } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { BrowseTab } from "./BrowseTab";
import { DiscoverTab } from "./DiscoverTab";
import { useFavoriteIds } from "./favorites";
import type { HeroTarget } from "./HeroCarousel";
import { descriptorFromHit, descriptorFromTile, IDLE } from "./install";
import { ProjectDrawer } from "./ProjectDrawer";
import type { CatalogueServices } from "./services";

type TabProps = { query: string; setActiveTab: (id: TabId) => void; catalogue: CatalogueServices };

export function DiscoverView({ query, setActiveTab, catalogue }: TabProps) {
  const { drawer, library } = catalogue;
  useStore(library); // install states follow the library live
  const onHeroCta = (target: HeroTarget) => (target.kind === "tab" ? setActiveTab(target.tab) : openExternal(target.url));
  return (
    <DiscoverTab
      query={query}
      onOpen={drawer.openPack}
      onOpenBySlug={drawer.openPackBySlug}
      onInstall={(tile) => {
        const descriptor = descriptorFromTile(tile);
        if (descriptor) library.requestPackInstall(descriptor);
      }}
      resolveStatus={library.resolveStatusById}
      onHeroCta={onHeroCta}
      onViewAll={() => setActiveTab("browse")}
    />
  );
}

export function BrowseView({ query, catalogue }: TabProps) {
  const { drawer, library, favorites } = catalogue;
  useStore(library);
  useFavoriteIds(favorites);
  return (
    <BrowseTab
      query={query}
      onOpen={drawer.openPackBySlug}
      onInstall={(hit) => library.requestPackInstall(descriptorFromHit(hit))}
      resolveStatus={library.resolveStatusById}
      isFavorite={favorites.has}
      onToggleFavorite={favorites.toggle}
    />
  );
}

export function ProjectDrawerOverlay({ catalogue }: { catalogue: CatalogueServices }) {
  const { drawer, library } = catalogue;
  const { slug, authorHint } = useStore(drawer);
  useStore(library);
  return (
    <ProjectDrawer
      slug={slug}
      authorHint={authorHint}
      installStatus={slug ? library.statusBySlug(slug) : IDLE}
      onClose={drawer.close}
      onInstall={library.requestPackInstall}
    />
  );
}

/** The number of favourites, for the Browse entry of the sidebar. */
export function useFavoriteCount(catalogue: CatalogueServices): number {
  return useFavoriteIds(catalogue.favorites).length;
}
