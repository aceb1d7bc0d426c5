import type { ComponentType } from "react";
import type { TabId } from "../shared/tabs";
import type { LauncherServices } from "./services";
import { BrowseView, DiscoverView } from "../catalogue/views";
import { SettingsView } from "../settings/SettingsView";
import { DownloadsTab, MyModpacksTab, NewsTab } from "../library/LibraryTabs";
import { PackEditorView } from "../editor/PackEditorView";
import { ProfileTabView, ServersTabView } from "../hosting/HostingViews";

/** What every tab view is given by the frame. */
export interface TabViewProps {
  /** The top bar's search text. */
  query: string;
  /** Switches tabs directly (no editor terms gate). */
  setActiveTab: (id: TabId) => void;
  services: LauncherServices;
}

export type TabView = ComponentType<TabViewProps>;

// The view of each tab.
// "modpacks" and "installed" show the same view.
export const TAB_VIEWS: Record<TabId, TabView> = {
  discover: DiscoverView,

  servers: ServersTabView,

  browse: BrowseView,

  modpacks: MyModpacksTab,

  installed: MyModpacksTab,

  downloads: DownloadsTab,

  news: NewsTab,

  profile: ProfileTabView,

  settings: SettingsView,

  editor: PackEditorView,
};
