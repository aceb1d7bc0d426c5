import { PANEL_BASE } from "../shared/config";
import type { AgentTraceEntry, PanelServer, ServerIncident } from "./types";

export type Tone = "green" | "red" | "amber" | "grey" | "sky" | "ember";

export const SERVER_FILTERS = ["all", "online", "offline", "provisioning"] as const;
export type ServerFilter = (typeof SERVER_FILTERS)[number];

export const SERVER_STATUS: Record<string, { label: string; tone: Tone; pulsing: boolean }> = {
  online: { label: "Online", tone: "green", pulsing: true },
  offline: { label: "Offline", tone: "red", pulsing: false },
  provisioning: { label: "Provisioning", tone: "amber", pulsing: false },
};

export const SUBSCRIPTION_STATUS: Record<string, { label: string; tone: Tone }> = {
  active: { label: "Active", tone: "green" },
  inactive: { label: "Inactive", tone: "grey" },
  trialing: { label: "Trialing", tone: "sky" },
  past_due: { label: "Past due", tone: "amber" },
};

export const HEALTH_OVERALL: Record<string, { label: string; tone: Tone }> = {
  healthy: { label: "Healthy", tone: "green" },
  warning: { label: "Warning", tone: "amber" },
  critical: { label: "Critical", tone: "red" },
};

export const INCIDENT_TITLES: Record<string, string> = {
  oom_cycle: "Out of memory",
  crash_report: "Crash report",
  session_lock_orphan: "Stale session.lock",
  bare_java_orphan: "Orphan Java process",
  tick_lag: "Tick lag",
  ram_pressure: "RAM pressure",
  memory_creep: "Memory creep",
  external_unreachable: "Unreachable",
};

const own = (table: Record<string, unknown>, key: string) => Object.prototype.hasOwnProperty.call(table, key);

export function incidentTitle(type: string): string {
  return own(INCIDENT_TITLES, type) ? INCIDENT_TITLES[type] : type;
}

export function severityTone(severity: string): Tone {
  return severity === "critical" ? "red" : severity === "warning" ? "amber" : "sky";
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The fix the watchdog proposes: its autoFix's suggestion, else its own suggestion. */
export function incidentSuggestion(detail: unknown): string | null {
  if (!isRecord(detail)) return null;
  if (isRecord(detail.autoFix) && typeof detail.autoFix.suggestion === "string") return detail.autoFix.suggestion;
  return typeof detail.suggestion === "string" ? detail.suggestion : null;
}

/** "Resolved 2h ago" for a closed incident that says when, else "Detected …". */
export function incidentWhen(incident: ServerIncident, resolved: boolean, relative: (text: string) => string): string {
  return resolved && incident.resolvedAt ? `Resolved ${relative(incident.resolvedAt)}` : `Detected ${relative(incident.detectedAt)}`;
}

/** The card's memory text: whole GB, GB with one decimal, or MB below 1 GB. */
export function ramText(ramGb: number): string {
  if (typeof ramGb !== "number" || !Number.isFinite(ramGb)) return "—";
  if (ramGb >= 1) return `${Number.isInteger(ramGb) ? ramGb : ramGb.toFixed(1)} GB RAM`;
  return `${Math.round(ramGb * 1024)} MB RAM`;
}

/** The servers under a filter chip whose facts contain the search text, in the overview's order. */
export function visibleServers(servers: readonly PanelServer[], filter: ServerFilter, query: string): PanelServer[] {
  const needle = query.trim().toLowerCase();
  return servers.filter((server) => {
    if (filter !== "all" && server.status !== filter) return false;
    if (needle === "") return true;
    const haystack = [server.name, server.game, server.software, server.version, server.region, server.ip].join(" ").toLowerCase();
    return haystack.includes(needle);
  });
}

export function noMatchLine(filter: ServerFilter): string {
  return filter === "all" ? "No servers match your search" : `No ${filter} servers`;
}

/**
 * The server's page in the web panel. The id goes in as it is (the panel's own links do the same),
 * so an id could point anywhere below the base; only an address on the panel's origin is given out.
 */
export function serverPanelPage(serverId: string, base = PANEL_BASE): string | null {
  const address = `${base}/servers/${serverId}`;
  try {
    return new URL(address).origin === new URL(base).origin ? address : null;
  } catch {
    return null;
  }
}

export function priceText(monthlyPriceEur: number): string {
  return `€${(Number.isFinite(monthlyPriceEur) ? monthlyPriceEur : 0).toFixed(2)}`;
}

const DATE_ONLY = /^(\d{4})-(\d{2})-(\d{2})$/;

/**
 * The renewal line. A date without a time names a calendar day, so it is read as that local day:
 * parsed as UTC midnight it would show the day before west of Greenwich.
 */
export function renewalText(renewsAt: string | null | undefined, locale?: string): string {
  if (!renewsAt) return "Sync from web checkout";
  const dateOnly = DATE_ONLY.exec(renewsAt);
  const date = dateOnly ? new Date(Number(dateOnly[1]), Number(dateOnly[2]) - 1, Number(dateOnly[3])) : new Date(renewsAt);
  if (Number.isNaN(date.getTime())) return renewsAt;
  return date.toLocaleDateString(locale, { year: "numeric", month: "short", day: "numeric" });
}

// The repair agent's trace rows.

export const DEFAULT_AGENT_GOAL = "Make the pack boot validate=ok.";

export function agentGoal(text: string): string {
  return text.trim() || DEFAULT_AGENT_GOAL;
}

export const AGENT_EXPLANATIONS: Record<string, string> = {
  AGENT_UPSTREAM: "The LLM provider is unavailable or out of credits right now. Try again in a few minutes.",
  AGENT_ERROR: "The agent crashed mid-run. The error below tells us where to look.",
  UNAUTHORIZED: "Your launcher session expired. Sign back in to run the agent.",
  FORBIDDEN_OR_NOT_FOUND: "This server isn't owned by your account, or it has been deleted.",
};

export function agentExplanation(code: string): string | null {
  return own(AGENT_EXPLANATIONS, code) ? AGENT_EXPLANATIONS[code] : null;
}

function compactJson(value: unknown): string {
  return JSON.stringify(value === undefined ? null : value) ?? "null";
}

export function traceChip(entry: AgentTraceEntry): { text: string; tone: Tone } {
  switch (entry.kind) {
    case "tool_call":
      return { text: `tool: ${entry.tool || "—"}`, tone: "sky" };
    case "tool_result":
      return { text: `result: ${entry.tool || "—"}`, tone: "green" };
    case "assistant_text":
      return { text: "assistant", tone: "ember" };
    case "error":
      return { text: "error", tone: "red" };
    default:
      return { text: "error", tone: "ember" };
  }
}

export function traceSummary(entry: AgentTraceEntry): string {
  if (typeof entry.text === "string" && entry.text !== "") return entry.text;
  return entry.kind === "tool_call" ? compactJson(entry.args) : compactJson(entry.result);
}

/** "12 iterations · 12.3 s"; a missing number shows "—". */
export function agentRunFacts(iterations: unknown, durationSeconds: unknown): string {
  const count = typeof iterations === "number" && Number.isFinite(iterations) ? String(iterations) : "—";
  const seconds = typeof durationSeconds === "number" && Number.isFinite(durationSeconds) ? durationSeconds.toFixed(1) : "—";
  return `${count} iterations · ${seconds} s`;
}

export const TONE_CLASSES: Record<Tone, string> = {
  green: "border-emerald-400/30 bg-emerald-400/10 text-emerald-200",
  red: "border-red-400/30 bg-red-400/10 text-red-200",
  amber: "border-amber-400/30 bg-amber-400/10 text-amber-200",
  grey: "border-white/10 bg-white/5 text-ink-200",
  sky: "border-sky-400/30 bg-sky-400/10 text-sky-200",
  ember: "border-ember-400/30 bg-ember-400/10 text-ember-200",
};
