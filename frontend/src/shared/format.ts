// Display formatters every area of the page uses: counts, sizes and how long ago.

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
