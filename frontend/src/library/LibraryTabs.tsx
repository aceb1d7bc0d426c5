import { Newspaper } from "lucide-react";
import { openExternal } from "../bridge";
import { MODRINTH_SITE_BASE, PANEL_BASE } from "../shared/config";
import { useStore } from "../shared/store";
import type { TabViewProps } from "../shared/viewProps";
import { DownloadsView } from "./DownloadsView";
import { MyModpacksView } from "./MyModpacksView";
import { PlaceholderPanel } from "./PlaceholderPanel";
import type { LibraryServices } from "./services";
import { activeJobCount } from "./store";

/** The My Modpacks tab (also shown as Installed). */
export function MyModpacksTab({ query, setActiveTab, services }: TabViewProps<LibraryServices>) {
  const library = useStore(services.library);
  return (
    <MyModpacksView
      packs={library.installed}
      activeJobs={activeJobCount(library)}
      query={query}
      onBrowse={() => setActiveTab("browse")}
      onPlay={(pack) => services.playPack(pack, setActiveTab)}
      onRemove={(pack) => void services.libraryRequests.requestPackRemoval(pack)}
      onOpenProject={(pack) => pack.slug && services.projectDrawer.set({ slug: pack.slug, authorHint: pack.author })}
      onOpenOnModrinth={(pack) => openExternal(`${MODRINTH_SITE_BASE}/modpack/${encodeURIComponent(pack.slug)}`)}
      onHostServer={() => openExternal(`${PANEL_BASE}/minecraft-modpack-hosting`)}
      onClearSearch={() => services.typedSearch.set("")}
    />
  );
}

export function DownloadsTab({ setActiveTab, services }: TabViewProps<LibraryServices>) {
  const library = useStore(services.library);
  return (
    <DownloadsView
      jobs={library.downloads}
      onBrowse={() => setActiveTab("browse")}
      onClearFinished={() => services.library.clearCompletedDownloads()}
      onCancel={(job) => void services.libraryRequests.requestDownloadCancel(job)}
      onOpenProject={(job) => job.slug && services.projectDrawer.set({ slug: job.slug, authorHint: "" })}
    />
  );
}

export function NewsTab() {
  return (
    <PlaceholderPanel
      icon={Newspaper}
      eyebrow="Updates"
      title="News"
      description="Patch notes and Tarnwicking status updates will surface here. For now, the Discover sidebar pulls Modrinth's freshest releases."
    />
  );
}
