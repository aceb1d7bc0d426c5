import { Plus, RefreshCw } from "lucide-react";
import { openExternal } from "../bridge";
import { joinClassNames } from "../shared/joinClassNames";
import { HostingPromo, HostingUpsellBanner } from "./HostingPromotion";
import { panelPage } from "./panelClient";
import { ServerList, type ServerListProps } from "./ServerList";

export interface ServersTabProps extends ServerListProps {
  refreshing: boolean;
  onRefresh(): void;
}

export function ServersTab({ servers, query, refreshing, onRefresh, onCopy, launcherToken, onRunAgent }: ServersTabProps) {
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
      {servers.length === 0 ? (
        <HostingPromo />
      ) : (
        <>
          <ServerList servers={servers} query={query} onCopy={onCopy} launcherToken={launcherToken} onRunAgent={onRunAgent} />
          <HostingUpsellBanner />
        </>
      )}
    </div>
  );
}
