import { useEffect, useMemo, useRef, useState } from "react";
import { useStore } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { applyAccentIntensity } from "./accent";
import { Backdrop } from "./Backdrop";
import { OVERLAYS } from "./overlays";
import { createLauncherServices, disposeLauncherServices, runLauncherServices, type LauncherServices } from "./services";
import { activeJobCount } from "../library";
import { linkedProfile } from "../account/link";
import { useSearchShortcuts } from "./shortcuts";
import { Sidebar, type TabBadges } from "./Sidebar";
import { TabRouter } from "./TabRouter";
import { TopBar } from "./TopBar";
import { deriveTopBarUser } from "./topBarUser";
import { useFavoriteCount } from "../catalogue/views";

/** The page root: makes each controller once and shows the frame around the active tab. */
export function LauncherApp() {
  const [services] = useState<LauncherServices>(createLauncherServices);
  useEffect(() => () => disposeLauncherServices(services), [services]);
  useEffect(() => runLauncherServices(services), [services]);

  const prefs = useStore(services.prefs);
  const [activeTab, setActiveTab] = useState<TabId>(() => prefs.lastTab ?? prefs.defaultTab);
  const [query, setQuery] = useState("");
  const searchField = useRef<HTMLInputElement>(null);
  useSearchShortcuts(searchField);

  useEffect(() => applyAccentIntensity(document.documentElement, prefs.accentIntensity), [prefs.accentIntensity]);
  useEffect(() => services.prefs.update("lastTab", activeTab), [services, activeTab]);

  // Only the sidebar passes the editor's terms gate; everything else switches directly.
  const selectTab = (id: TabId) => {
    if (id !== "editor" || services.prefs.get().editorTosAcceptedAt !== 0) {
      setActiveTab(id);
      return;
    }
    void services.confirm
      .confirm({
        title: "Pack editor terms",
        body: "The editor publishes packs built from other authors' mods; their licences apply.",
        confirmLabel: "Accept",
        cancelLabel: "Decline",
      })
      .then((accepted) => {
        if (!accepted) return;
        services.prefs.update("editorTosAcceptedAt", Math.floor(Date.now() / 1000));
        setActiveTab(id);
      });
  };

  const library = useStore(services.library);
  const minecraftName = linkedProfile(useStore(services.minecraft))?.name ?? null;
  const favoriteCount = useFavoriteCount(services.favorites);
  const badges: TabBadges = {
    browse: favoriteCount,
    modpacks: library.installed.length,
    installed: library.installed.length,
    downloads: activeJobCount(library),
  };
  const user = useMemo(() => deriveTopBarUser({ previewMode: false, minecraftName }), [minecraftName]);

  return (
    <div className="flex h-full overflow-hidden">
      <Backdrop />
      <Sidebar activeTab={activeTab} onSelect={selectTab} badges={badges} />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar
          query={query}
          onQueryChange={setQuery}
          searchField={searchField}
          activeDownloads={badges.downloads ?? 0}
          onOpenTab={setActiveTab}
          user={user}
          onSignOut={() => {}}
        />
        <main data-testid="content" className="scrollbar-thin flex-1 overflow-y-auto px-8 pt-6">
          <TabRouter activeTab={activeTab} query={query} setActiveTab={setActiveTab} services={services} />
          <div className="h-8" />
        </main>
      </div>
      {OVERLAYS.map(({ name, Overlay }) => (
        <Overlay key={name} services={services} setActiveTab={setActiveTab} />
      ))}
    </div>
  );
}
