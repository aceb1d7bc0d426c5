// Display formatters shared by the catalogue and the other views of the page.

import type { CatalogueHit } from "./modrinth";

/**
 * 1500 shows 1.5K, 2,340,000 shows 2.3M; 999,999 shows 1000.0K (no carry into the next unit). A
 * figure the service left out (or sent as something other than a number) shows as a dash.
 */
export function formatCount(n: number | null | undefined): string {
  if (typeof n !== "number" || !Number.isFinite(n)) return "—";
  if (n >= 1_000_000) return `${(n / 1_000_000).toFixed(1)}M`;
  if (n >= 1_000) return `${(n / 1_000).toFixed(1)}K`;
  return String(n);
}

const KIB = 1024;
const MIB = KIB * 1024;
const GIB = MIB * 1024;

export function formatBytes(n: number): string {
  if (n >= GIB) return `${(n / GIB).toFixed(1)} GB`;
  if (n >= MIB) return `${(n / MIB).toFixed(1)} MB`;
  if (n >= KIB) return `${(n / KIB).toFixed(1)} KB`;
  return `${n} B`;
}

const HOUR_MS = 3_600_000;
const DAY_MS = 86_400_000;

/** How long ago a date-time was; a time in the future counts as now, a non-date shows as given. */
export function formatRelativeTime(text: string | null | undefined, now: number = Date.now()): string {
  if (!text) return "—";
  const then = Date.parse(text);
  if (Number.isNaN(then)) return text;
  const elapsed = Math.max(0, now - then);
  const days = Math.floor(elapsed / DAY_MS);
  if (days === 0) {
    const hours = Math.floor(elapsed / HOUR_MS);
    return hours === 0 ? "Just now" : `${hours}h ago`;
  }
  if (days < 30) return `${days}d ago`;
  const months = Math.floor(days / 30);
  if (months < 12) return `${months}mo ago`;
  return `${Math.floor(months / 12)}y ago`;
}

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
