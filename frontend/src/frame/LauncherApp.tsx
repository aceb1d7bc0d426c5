import { startTransition, useEffect, useMemo, useRef, useState } from "react";
import { launcherToken } from "../hosting/panelController";
import { PanelSignInScreen } from "../hosting/PanelSignInScreen";
import { useStore } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { applyAccentIntensity } from "./accent";
import { ActiveServerCard, activeServer } from "./ActiveServerCard";
import { Backdrop } from "../shared/Backdrop";
import { joinClassNames } from "../shared/joinClassNames";
import { CONSOLE_FOCUS_ROOM, ConsoleRoom } from "../console/GameConsoleOverlay";
import { OverlayLayers } from "./overlays";
import type { LauncherServices } from "./services";
import { activeJobCount } from "../library";
import { useSearchShortcuts } from "./shortcuts";
import { Sidebar, type TabBadges } from "./Sidebar";
import { SplashScreen } from "./SplashScreen";
import { TabRouter } from "./TabRouter";
import { TopBar } from "./TopBar";
import { deriveTopBarUser } from "./topBarUser";
import { useFavoriteCount } from "../catalogue/views";

/**
 * The page root: shows the splash, the sign-in screen or the frame around the active tab, by the
 * hosting session's status alone. Its controllers are made and started once, before the first
 * render, and stopped when the page ends (start.tsx): a render or an effect that React repeats
 * must not start a second session restore or probe.
 */
export function LauncherApp({ services }: { services: LauncherServices }) {
  const prefs = useStore(services.prefs);
  const panel = useStore(services.panel);

  const [activeTab, setActiveTab] = useState<TabId>(() => prefs.lastTab ?? prefs.defaultTab);
  const [query, setQuery] = useState("");
  const searchField = useRef<HTMLInputElement>(null);
  const content = useRef<HTMLElement>(null);
  useSearchShortcuts(searchField);

  useEffect(() => applyAccentIntensity(document.documentElement, prefs.accentIntensity), [prefs.accentIntensity]);
  useEffect(() => services.prefs.update("lastTab", activeTab), [services, activeTab]);
  // A hosting account whose overview did not load is asked again at the next tab the user opens.
  useEffect(() => services.panel.retryUnreachable(), [services, activeTab]);

  // Each key reaches the searches at once; the views draw the text when they can, the newest text
  // overtaking one not drawn yet, so that a view slow to draw never holds the typing back. A
  // view may empty the text too (My Modpacks' filter notice).
  const changeQuery = (text: string) => services.typedSearch.set(text);
  useEffect(() => {
    const { typedSearch } = services;
    return typedSearch.subscribe(() => {
      const text = typedSearch.get();
      startTransition(() => setQuery(text));
    });
  }, [services]);

  // Only the sidebar passes the editor's terms gate; everything else switches directly.
  const selectTab = (id: TabId) => services.editorTerms.select(id, setActiveTab);

  const overview = panel.overview;
  const server = useMemo(() => activeServer(overview?.servers), [overview]);
  const library = useStore(services.library);
  const minecraftAccount = useStore(services.minecraft).account;
  const minecraftName = minecraftAccount?.profile.name ?? null;
  const minecraftRelink = minecraftAccount?.relinkRequired ?? false;
  const favoriteCount = useFavoriteCount(services.favorites);
  const badges: TabBadges = {
    browse: favoriteCount,
    modpacks: library.installed.length,
    installed: library.installed.length,
    servers: overview?.servers.length ?? 0,
    downloads: activeJobCount(library),
  };
  const user = useMemo(
    () =>
      deriveTopBarUser({
        minecraftName,
        minecraftRelink,
        hostingUsername: overview?.session.username,
        hostingEmail: overview?.session.email,
        previewMode: panel.source === "preview",
        subscriptionStatus: overview?.subscription?.status,
      }),
    [overview, panel.source, minecraftName, minecraftRelink],
  );

  const overlays = <OverlayLayers services={services} setActiveTab={setActiveTab} />;

  if (panel.status === "loading" || (panel.status === "signed-in" && !overview)) return <SplashScreen />;
  if (panel.status === "signed-out") {
    return (
      <>
        <PanelSignInScreen onSubmit={services.panel.signIn} onPreview={services.panel.signInPreview} error={panel.error} />
        {overlays}
      </>
    );
  }

  return (
    <div data-testid="frame" data-source={panel.source} data-has-token={launcherToken(panel) !== null} className="flex h-full overflow-hidden">
      <Backdrop />
      <Sidebar
        activeTab={activeTab}
        onSelect={selectTab}
        badges={badges}
        serverCard={server && <ActiveServerCard server={server} onOpen={() => setActiveTab("servers")} />}
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <TopBar
          query={query}
          onQueryChange={changeQuery}
          searchText={services.typedSearch}
          searchField={searchField}
          activeDownloads={badges.downloads ?? 0}
          onOpenTab={setActiveTab}
          user={user}
          onSignOut={services.panel.signOut}
          onLinkAgain={services.minecraftDialog.open}
        />
        {/* Laid out on its own, its size never depending on what it holds: a step of a motion
            inside it would otherwise lay out and redraw the whole window (WebKit drawn without a
            GPU). Its painting is not contained: that would slow the frames of a tab switch. */}
        <main ref={content} data-testid="content" className={joinClassNames("scrollbar-thin contain-size contain-layout flex-1 overflow-y-auto px-8 pt-6", CONSOLE_FOCUS_ROOM)}>
          {panel.error && (
            <div role="alert" data-testid="panel-error" className="mb-4 rounded-lg border border-rose-500/30 bg-rose-500/10 px-4 py-2.5 text-sm text-rose-200">
              {panel.error}
            </div>
          )}
          <TabRouter activeTab={activeTab} scroller={content} query={query} setActiveTab={setActiveTab} services={services} />
          <div className="h-8" />
          <ConsoleRoom services={services} />
        </main>
      </div>
      {overlays}
    </div>
  );
}
