// The catalogue's own display formatters: a hit's version label and a project's initials.

import type { CatalogueHit } from "./modrinth";

/**
 * The hit's version label: its latest version, else its greatest game version in plain
 * character order (so 1.9 ranks above 1.21, as the service's own lists sort), else "—".
 */
export function packVersionLabel(hit: Pick<CatalogueHit, "latest_version" | "game_versions">): string {
  if (hit.latest_version) return hit.latest_version;
  const versions = hit.game_versions ?? [];
  if (versions.length === 0) return "—";
  return versions.reduce((greatest, version) => (version > greatest ? version : greatest));
}

/** "All the Mods 9" gives "AT"; "[Create]" gives "CRE"; a title without words gives "". */
export function catalogueInitials(title: string): string {
  const words = title.replace(/[[\]]/g, "").split(/\s+/).filter((word) => word !== "");
  if (words.length === 0) return "";
  const initials = words.length === 1 ? Array.from(words[0]).slice(0, 3).join("") : words.slice(0, 2).map((word) => Array.from(word)[0]).join("");
  return initials.toUpperCase();
}
