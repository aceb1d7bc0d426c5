import type { LucideIcon } from "lucide-react";
import { Boxes, CircleUserRound, Compass, Download, LayoutGrid, Library, Newspaper, PenLine, Server, Settings } from "lucide-react";
import type { TabId } from "../shared/tabs";

export interface NavItem {
  id: TabId;
  label: string;
  icon: LucideIcon;
}

export interface NavSection {
  title: string | null;
  items: NavItem[];
}

export const NAV_SECTIONS: NavSection[] = [
  {
    title: null,
    items: [
      { id: "discover", label: "Discover", icon: Compass },
      { id: "modpacks", label: "My Modpacks", icon: Boxes },
      { id: "servers", label: "Servers", icon: Server },
      { id: "browse", label: "Browse", icon: LayoutGrid },
      { id: "editor", label: "Editor", icon: PenLine },
      { id: "news", label: "News", icon: Newspaper },
    ],
  },
  {
    title: "Library",
    items: [
      { id: "installed", label: "Installed", icon: Library },
      { id: "downloads", label: "Downloads", icon: Download },
    ],
  },
  {
    title: "Account",
    items: [
      { id: "profile", label: "Profile", icon: CircleUserRound },
      { id: "settings", label: "Settings", icon: Settings },
    ],
  },
];

export const NAV_ITEMS: NavItem[] = NAV_SECTIONS.flatMap((section) => section.items);

/** A count as its badge shows it: nothing at 0, the number up to the cap, then "cap+". */
export function badgeText(count: number | undefined, cap: number): string | null {
  if (!count || count <= 0) return null;
  return count > cap ? `${cap}+` : String(count);
}
