import { useEffect, useMemo, useRef, useState } from "react";
import { motion } from "motion/react";
import { Activity, Bot, ChevronDown, ChevronUp, CircleCheck, Copy, ExternalLink, HardDrive, MapPin, RefreshCw, ShieldCheck, TriangleAlert, Users, Wrench } from "lucide-react";
import { openExternal } from "../bridge";
import { STATUS_PULSE, useEndlessMotion } from "../shared/endlessBeat";
import { useEntrance } from "../shared/entrance";
import { formatRelativeTime } from "../shared/format";
import { joinClassNames } from "../shared/joinClassNames";
import { CutText } from "../shared/CutText";
import { SearchFilterNotice, searchFilterNote, useSearchClearing } from "../shared/SearchFilterNotice";
import { useStore } from "../shared/store";
import { createServerHealthLoader, type HealthLoaderState } from "./healthLoader";
import {
  HEALTH_OVERALL,
  SERVER_FILTERS,
  SERVER_STATUS,
  TONE_CLASSES,
  incidentSuggestion,
  incidentTitle,
  incidentWhen,
  noMatchLine,
  ramText,
  serverPanelPage,
  severityTone,
  visibleServers,
  type ServerFilter,
} from "./presentation";
import type { PanelServer, ServerHealth, ServerIncident } from "./types";
import { PANEL_BASE } from "../shared/config";

export interface ServerListProps {
  servers: readonly PanelServer[];
  query: string;
  onCopy(ip: string): void;
  launcherToken: string | null;
  onRunAgent?: (server: PanelServer) => void;
  /** Empties the top bar's search, whichever tab it was typed on. */
  onClearSearch(): void;
}

const SERVER_NOUN = { one: "server", many: "servers" };

const FILTER_LABELS: Record<ServerFilter, string> = { all: "All", online: "Online", offline: "Offline", provisioning: "Provisioning" };

/** The status filters and a card for each server they and the search let through. */
export function ServerList({ servers, query, onCopy, launcherToken, onRunAgent, onClearSearch }: ServerListProps) {
  const [filter, setFilter] = useState<ServerFilter>("all");
  const shown = useMemo(() => visibleServers(servers, filter, query), [servers, filter, query]);
  const cards = useRef<HTMLDivElement>(null);
  const search = useSearchClearing(query, onClearSearch, cards);
  return (
    <>
      {search.filtered && <SearchFilterNotice testId="servers-filter" note={searchFilterNote(shown.length, servers.length, query, SERVER_NOUN)} onClear={search.clear} />}
      <div role="group" aria-label="Server status" className="flex flex-wrap gap-2">
        {SERVER_FILTERS.map((id) => (
          <button
            key={id}
            type="button"
            aria-pressed={filter === id}
            onClick={() => setFilter(id)}
            className={joinClassNames(
              "rounded-full border px-3 py-1 text-xs font-semibold",
              filter === id ? "border-ember-400/50 bg-ember-500/20 text-ember-100" : "border-white/10 bg-white/5 text-ink-200 hover:text-white",
            )}
          >
            {FILTER_LABELS[id]}
          </button>
        ))}
      </div>
      {shown.length === 0 ? (
        <div data-testid="servers-no-match" className="rounded-2xl border border-dashed border-white/10 p-8 text-center">
          <p className="text-xs font-semibold uppercase tracking-widest text-ember-400">No matches</p>
          <p className="mt-2 font-display text-lg font-bold text-white">{noMatchLine(filter)}</p>
          <p className="mt-1 text-sm text-ink-200">Try a different filter or check back once provisioning is complete.</p>
        </div>
      ) : (
        <div ref={cards} className="flex flex-col gap-4">
          {shown.map((server, index) => (
            <ServerCard key={server.id} server={server} index={index} onCopy={onCopy} launcherToken={launcherToken} onRunAgent={onRunAgent} />
          ))}
        </div>
      )}
    </>
  );
}

function PulsingDot() {
  const dot = useRef<HTMLSpanElement>(null);
  useEndlessMotion(dot, STATUS_PULSE);
  return <span ref={dot} data-endless="status-pulse" className="h-1.5 w-1.5 rounded-full bg-current" />;
}

function StatusPill({ status }: { status: string }) {
  const look = SERVER_STATUS[status] ?? { label: status, tone: "grey" as const, pulsing: false };
  return (
    <span data-testid="server-status" className={joinClassNames("inline-flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-[11px] font-semibold", TONE_CLASSES[look.tone])}>
      {look.pulsing ? <PulsingDot /> : <span className="h-1.5 w-1.5 rounded-full bg-current" />}
      {look.label}
    </span>
  );
}

interface ServerCardProps {
  server: PanelServer;
  /** Its place in the shown list. */
  index: number;
  onCopy(ip: string): void;
  launcherToken: string | null;
  onRunAgent?: (server: PanelServer) => void;
}

function ServerCard({ server, index, onCopy, launcherToken, onRunAgent }: ServerCardProps) {
  const [healthOpen, setHealthOpen] = useState(false);
  const [loader] = useState(() => createServerHealthLoader());
  const health = useStore(loader);
  useEffect(() => {
    if (!healthOpen) return;
    loader.load(launcherToken, server.id);
    return () => loader.abort();
  }, [healthOpen, launcherToken, server.id, loader]);
  const panelAddress = serverPanelPage(server.id, PANEL_BASE);
  return (
    <motion.article
      data-testid="server-card"
      data-server-id={server.id}
      aria-label={server.name}
      {...useEntrance("serverCard", index)}
      className="rounded-2xl border border-white/5 bg-white/[0.02] p-5 shadow-glass"
    >
      <div className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <CutText as="h2" data-testid="server-name" text={server.name} className="font-display text-lg font-bold text-white" />
          <p className="text-xs text-ink-300">
            {server.game} • {server.software} {server.version}
          </p>
        </div>
        <StatusPill status={server.status} />
      </div>
      <dl className="mt-4 grid grid-cols-2 gap-3 text-sm text-ink-100 md:grid-cols-4">
        <Fact term="Region" icon={<MapPin size={14} />} text={server.region} />
        <Fact term="Memory" icon={<HardDrive size={14} />} text={ramText(server.ramGb)} testId="server-ram" />
        <Fact term="Players" icon={<Users size={14} />} text={`${server.playersOnline}/${server.playersMax} players`} />
        <Fact term="Address" icon={<Copy size={14} />} text={server.ip} mono />
      </dl>
      <div className="mt-4 flex flex-wrap gap-2">
        <button type="button" className="ember-outline-button" onClick={() => onCopy(server.ip)}>
          <Copy size={14} />
          Copy IP
        </button>
        {launcherToken && (
          <button
            type="button"
            aria-expanded={healthOpen}
            className={joinClassNames("ember-outline-button", healthOpen && "bg-ember-500/20 text-ember-100")}
            onClick={() => setHealthOpen((open) => !open)}
          >
            <Activity size={14} />
            Health
            {healthOpen ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
          </button>
        )}
        {launcherToken && onRunAgent && (
          <button type="button" className="ember-outline-button" onClick={() => onRunAgent(server)}>
            <Bot size={14} />
            Fix agent
          </button>
        )}
        <button type="button" className="ember-outline-button" disabled={!panelAddress} onClick={() => panelAddress && openExternal(panelAddress)}>
          <ExternalLink size={14} />
          Open in panel
        </button>
      </div>
      {healthOpen && <ServerHealthPanel state={health} onRefresh={() => loader.load(launcherToken, server.id)} />}
    </motion.article>
  );
}

/** One fact of the card: the icon stands for its term, which assistive technology reads in words. */
function Fact({ term, icon, text, mono, testId }: { term: string; icon: React.ReactNode; text: string; mono?: boolean; testId?: string }) {
  return (
    <div className="flex min-w-0 items-center gap-2">
      <dt className="text-ember-400">
        {icon}
        <span className="sr-only">{term}</span>
      </dt>
      <dd className="min-w-0">
        <CutText data-testid={testId} text={text} className={joinClassNames(mono && "font-mono text-xs")} />
      </dd>
    </div>
  );
}

function ServerHealthPanel({ state, onRefresh }: { state: HealthLoaderState; onRefresh(): void }) {
  const { health, loading, error } = state;
  if (error)
    return (
      <div role="alert" data-testid="health-error" className="mt-4 flex items-start gap-3 rounded-xl border border-red-400/30 bg-red-500/10 p-4 text-sm text-red-100">
        <TriangleAlert size={16} className="mt-0.5 shrink-0" />
        <p className="flex-1 whitespace-pre-wrap break-words">{error.message}</p>
        <button type="button" className="ember-outline-button" onClick={onRefresh}>
          Retry
        </button>
      </div>
    );
  if (loading && !health)
    return (
      <p data-testid="health-loading" className="mt-4 flex items-center gap-2 text-sm text-ink-200">
        <RefreshCw size={14} className="animate-spin" />
        Loading health…
      </p>
    );
  if (!health) return null;
  return <HealthReport health={health} loading={loading} onRefresh={onRefresh} />;
}

function listOf(value: unknown): ServerIncident[] {
  return Array.isArray(value) ? (value as ServerIncident[]) : [];
}

function HealthReport({ health, loading, onRefresh }: { health: ServerHealth; loading: boolean; onRefresh(): void }) {
  const overall = HEALTH_OVERALL[health.overall] ?? { label: health.overall, tone: "grey" as const };
  const active = listOf(health.active);
  const resolved = listOf(health.recentResolved);
  const OverallIcon = health.overall === "healthy" ? ShieldCheck : TriangleAlert;
  return (
    <motion.section
      data-testid="health-report"
      {...useEntrance("healthReport")}
      className="mt-4 flex flex-col gap-3 rounded-xl border border-white/5 bg-black/20 p-4"
    >
      <div className="flex items-center justify-between">
        <span data-testid="health-overall" className={joinClassNames("inline-flex items-center gap-1.5 rounded-full border px-2.5 py-0.5 text-xs font-semibold", TONE_CLASSES[overall.tone])}>
          <OverallIcon size={13} />
          {overall.label}
        </span>
        <button type="button" className="ember-outline-button" disabled={loading} onClick={onRefresh}>
          <RefreshCw size={14} className={joinClassNames(loading && "animate-spin")} />
          Refresh
        </button>
      </div>
      {active.length === 0 && resolved.length === 0 && (
        <p className="text-sm text-ink-200">No incidents on record. The panel watchdogs are keeping an eye out.</p>
      )}
      {active.length > 0 && (
        <div data-testid="health-active" className="flex flex-col gap-2">
          <h3 className="text-xs font-semibold uppercase tracking-widest text-ember-400">Active ({active.length})</h3>
          {active.map((incident, index) => (
            <IncidentRow key={incident.id ?? index} incident={incident} resolved={false} />
          ))}
        </div>
      )}
      {resolved.length > 0 && (
        <div data-testid="health-resolved" className="flex flex-col gap-2">
          <h3 className="text-xs font-semibold uppercase tracking-widest text-ink-300">Recently resolved ({resolved.length})</h3>
          {resolved.slice(0, 5).map((incident, index) => (
            <IncidentRow key={incident.id ?? index} incident={incident} resolved />
          ))}
        </div>
      )}
    </motion.section>
  );
}

function IncidentRow({ incident, resolved }: { incident: ServerIncident; resolved: boolean }) {
  const [open, setOpen] = useState(false);
  const suggestion = incidentSuggestion(incident.detail);
  const Mark = resolved ? CircleCheck : Activity;
  return (
    <div
      data-testid="incident-row"
      data-severity-tone={severityTone(incident.severity)}
      className={joinClassNames("rounded-lg border p-3", resolved ? "border-white/5 opacity-90" : "border-white/10")}
    >
      <div className="flex items-center gap-3">
        <span className={joinClassNames("flex h-7 w-7 shrink-0 items-center justify-center rounded-md border", TONE_CLASSES[severityTone(incident.severity)])}>
          <Mark size={14} />
        </span>
        <div className="min-w-0 flex-1">
          <p data-testid="incident-title" className="text-sm font-semibold text-white">{incidentTitle(String(incident.type))}</p>
          <p data-testid="incident-when" className="text-xs text-ink-300">{incidentWhen(incident, resolved, (text) => formatRelativeTime(text))}</p>
        </div>
        {incident.autoFixApplied && (
          <span title={`Panel applied: ${incident.autoFixApplied}`} className={joinClassNames("inline-flex items-center gap-1 rounded-full border px-2 py-0.5 text-[11px] font-semibold", TONE_CLASSES.green)}>
            <Wrench size={11} />
            Auto-fixed
          </span>
        )}
        <button type="button" className="icon-button" aria-label={open ? "Collapse" : "Expand"} aria-expanded={open} onClick={() => setOpen((value) => !value)}>
          {open ? <ChevronUp size={14} /> : <ChevronDown size={14} />}
        </button>
      </div>
      {open && (
        <div data-testid="incident-detail" className="mt-3 whitespace-pre-wrap break-words rounded-md bg-black/40 p-3 font-mono text-xs text-ink-100">
          {suggestion !== null && (
            <p className="mb-2">
              <strong>Suggestion:</strong> {suggestion}
            </p>
          )}
          <pre className="whitespace-pre-wrap">{JSON.stringify(incident.detail ?? null, null, 2)}</pre>
        </div>
      )}
    </div>
  );
}
