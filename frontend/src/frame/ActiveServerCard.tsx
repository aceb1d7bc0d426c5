import { Activity } from "lucide-react";
import { useRef } from "react";
import type { PanelServer } from "../hosting/types";
import { CutText } from "../shared/CutText";
import { LIVE_PING, useEndlessMotion } from "../shared/endlessBeat";
import { joinClassNames } from "../shared/joinClassNames";

const PICTURE =
  "url(\"data:image/svg+xml;utf8,<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 200 100'><defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='1'><stop offset='0' stop-color='%23133022'/><stop offset='1' stop-color='%23071411'/></linearGradient></defs><rect width='200' height='100' fill='url(%23g)'/><circle cx='40' cy='75' r='30' fill='%2334a87a' fill-opacity='0.3'/><circle cx='160' cy='70' r='40' fill='%23509a64' fill-opacity='0.25'/></svg>\")";

/** The first online server of the overview, else the first one, else none. */
export function activeServer(servers: readonly PanelServer[] | undefined): PanelServer | null {
  if (!servers?.length) return null;
  return servers.find((server) => server.status === "online") ?? servers[0];
}

function LivePing() {
  const ring = useRef<HTMLSpanElement>(null);
  useEndlessMotion(ring, LIVE_PING);
  return <span ref={ring} data-endless="ping" className="absolute inline-flex h-full w-full rounded-full bg-emerald-400 opacity-75" />;
}

export function ActiveServerCard({ server, onOpen }: { server: PanelServer; onOpen: () => void }) {
  const online = server.status === "online";
  const provisioning = server.status === "provisioning";
  return (
    <button
      type="button"
      data-testid="active-server"
      onClick={onOpen}
      className="group relative block w-full overflow-hidden rounded-xl border border-white/5 bg-black/40 text-left shadow-glass transition hover:border-ember-500/40 hover:shadow-ember"
    >
      <div className="absolute inset-0 bg-cover bg-center opacity-90" style={{ backgroundImage: PICTURE }} />
      <div className="absolute inset-0 bg-gradient-to-t from-black/85 via-black/40 to-transparent" />
      <div className="relative flex flex-col gap-1 p-3">
        <span className="text-[10px] font-semibold tracking-widest text-ink-200 uppercase">
          {online ? "Playing on" : provisioning ? "Spinning up" : "Active server"}
        </span>
        <CutText text={server.name} className="text-sm font-semibold text-white" />
        <span className="text-xs text-ink-100">
          {server.playersOnline} / {server.playersMax} online
        </span>
        <span className="flex items-center justify-between text-xs">
          <span
            className={joinClassNames(
              "flex items-center gap-1.5",
              online ? "text-emerald-300" : provisioning ? "text-amber-300" : "text-rose-300",
            )}
          >
            <span className="relative flex h-2 w-2">
              {online && <LivePing />}
              <span className={joinClassNames("relative inline-flex h-2 w-2 rounded-full", online ? "bg-emerald-400" : provisioning ? "bg-amber-400" : "bg-rose-400")} />
            </span>
            {online ? "Live" : provisioning ? "Provisioning" : "Offline"}
          </span>
          <Activity size={14} className="text-ink-200" />
        </span>
      </div>
    </button>
  );
}
