import { CloudOff, Plus, RefreshCw } from "lucide-react";
import { openExternal } from "../bridge";
import { joinClassNames } from "../shared/joinClassNames";
import { HostingPromo, HostingUpsellBanner } from "./HostingPromotion";
import { panelPage } from "./panelClient";
import { ServerList, type ServerListProps } from "./ServerList";

export interface ServersTabProps extends ServerListProps {
  /** The overview could not be loaded: the servers are unknown, not none. */
  unreachable?: boolean;
  refreshing: boolean;
  onRefresh(): void;
}

function ServersUnreachable({ refreshing, onRefresh }: { refreshing: boolean; onRefresh(): void }) {
  return (
    <div data-testid="servers-unreachable" role="status" className="rounded-2xl border border-dashed border-amber-400/30 bg-amber-400/[0.04] p-8 text-center">
      <p className="flex items-center justify-center gap-2 text-xs font-semibold uppercase tracking-widest text-amber-300">
        <CloudOff size={14} />
        Unreachable
      </p>
      <p className="mt-2 font-display text-lg font-bold text-white">Your servers can't be loaded right now</p>
      <p className="mt-1 text-sm text-ink-200">The hosting service didn't answer. You're still signed in; they show once it answers again.</p>
      <button type="button" className="ember-outline-button mx-auto mt-4" disabled={refreshing} onClick={onRefresh}>
        <RefreshCw size={15} className={joinClassNames(refreshing && "animate-spin")} />
        Try again
      </button>
    </div>
  );
}

export function ServersTab({ servers, unreachable = false, query, refreshing, onRefresh, onCopy, launcherToken, onRunAgent, onClearSearch }: ServersTabProps) {
  return (
    <div data-testid="servers-tab" className="mx-auto flex max-w-6xl flex-col gap-6 pb-10">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <p className="text-xs font-semibold uppercase tracking-widest text-ember-400">Hosted worlds</p>
          <h1 className="font-display text-3xl font-bold text-white">Servers</h1>
          <p className="mt-1 max-w-2xl text-sm text-ink-200">
            Live servers from your Tarnwicking account. Filter by status or search by name, version, region or IP.
          </p>
        </div>
        <div className="flex gap-2">
          <button type="button" className="ember-outline-button" disabled={refreshing} onClick={onRefresh}>
            <RefreshCw size={15} className={joinClassNames(refreshing && "animate-spin")} />
            {refreshing ? "Refreshing..." : "Refresh"}
          </button>
          <button type="button" className="ember-button" onClick={() => openExternal(panelPage("/minecraft-modpack-hosting"))}>
            <Plus size={15} />
            Add server
          </button>
        </div>
      </header>
      {unreachable ? (
        <ServersUnreachable refreshing={refreshing} onRefresh={onRefresh} />
      ) : servers.length === 0 ? (
        <HostingPromo />
      ) : (
        <>
          <ServerList servers={servers} query={query} onCopy={onCopy} launcherToken={launcherToken} onRunAgent={onRunAgent} onClearSearch={onClearSearch} />
          <HostingUpsellBanner />
        </>
      )}
    </div>
  );
}
