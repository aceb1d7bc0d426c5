import type { ComponentType } from "react";
import type { TabId } from "../shared/tabs";
import type { TabViewProps } from "../shared/viewProps";
import type { LauncherServices } from "./services";
import { BrowseView, DiscoverView } from "../catalogue/views";
import { SettingsView } from "../settings/SettingsView";
import { DownloadsTab, MyModpacksTab, NewsTab } from "../library/LibraryTabs";
import { PackEditorView } from "../editor/PackEditorView";
import { ProfileTabView, ServersTabView } from "../hosting/HostingViews";

/** A tab's view as the frame shows it: each feature's view takes its own part of the services. */
export type TabView = ComponentType<TabViewProps<LauncherServices>>;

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
