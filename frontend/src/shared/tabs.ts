/** The ten tabs of the frame, in sidebar order. */
export const TAB_IDS = [
  "discover",
  "modpacks",
  "servers",
  "browse",
  "editor",
  "news",
  "installed",
  "downloads",
  "profile",
  "settings",
] as const;

export type TabId = (typeof TAB_IDS)[number];

/** The tabs a start may open on: every tab but the editor, which sits behind its terms. */
export const STARTABLE_TAB_IDS: readonly TabId[] = TAB_IDS.filter((id) => id !== "editor");

export function isStartableTab(value: unknown): value is TabId {
  return typeof value === "string" && (STARTABLE_TAB_IDS as readonly string[]).includes(value);
}
