import type { ComponentType } from "react";
import type { TabId } from "../shared/tabs";
import { EmptyTab } from "./EmptyTab";
import { NAV_ITEMS } from "./navigation";
import type { LauncherServices } from "./services";
import { BrowseView, DiscoverView } from "../catalogue/views";
import { SettingsView } from "../settings/SettingsView";
import { DownloadsTab, MyModpacksTab, NewsTab } from "../library/LibraryTabs";
import { MinecraftAccountTab } from "../account/AccountOverlays";

/** What every tab view is given by the frame. */
export interface TabViewProps {
  /** The top bar's search text. */
  query: string;
  /** Switches tabs directly (no editor terms gate). */
  setActiveTab: (id: TabId) => void;
  services: LauncherServices;
}

export type TabView = ComponentType<TabViewProps>;

function emptyTab(id: TabId): TabView {
  const item = NAV_ITEMS.find((entry) => entry.id === id)!;
  const View = () => <EmptyTab title={item.label} icon={item.icon} />;
  View.displayName = `EmptyTab(${id})`;
  return View;
}

// The view of each tab. A feature replaces its tab's line with its own view component.
// "modpacks" and "installed" show the same view.
export const TAB_VIEWS: Record<TabId, TabView> = {
  discover: DiscoverView,

  servers: emptyTab("servers"),

  browse: BrowseView,

  modpacks: MyModpacksTab,

  installed: MyModpacksTab,

  downloads: DownloadsTab,

  news: NewsTab,

  // Until the profile tab is built, it shows the Minecraft account card alone.
  profile: MinecraftAccountTab,

  settings: SettingsView,

  editor: emptyTab("editor"),
};
