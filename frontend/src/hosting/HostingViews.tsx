import { MinecraftAccountCard } from "../account/MinecraftAccountCard";
import { linkedProfile } from "../account/link";
import type { OverlayProps } from "../frame/overlays";
import type { TabViewProps } from "../frame/tabViews";
import { useStore } from "../shared/store";
import { AgentDrawer } from "./AgentDrawer";
import { copyServerAddress } from "./copyAddress";
import { launcherToken } from "./panelController";
import { ProfileTab } from "./ProfileTab";
import { ServersTab } from "./ServersTab";

const writeClipboard = (text: string) => navigator.clipboard.writeText(text);

export function ServersTabView({ query, services }: TabViewProps) {
  const panel = useStore(services.panel);
  return (
    <ServersTab
      servers={panel.overview?.servers ?? []}
      query={query}
      refreshing={panel.refreshing}
      onRefresh={() => void services.panel.refresh()}
      onCopy={(ip) => void copyServerAddress(ip, services.toasts, writeClipboard)}
      launcherToken={launcherToken(panel)}
      onRunAgent={services.agentDrawer.openForServer}
    />
  );
}

export function ProfileTabView({ services }: TabViewProps) {
  const panel = useStore(services.panel);
  const phase = useStore(services.minecraft);
  return (
    <ProfileTab
      session={panel.overview?.session ?? null}
      subscription={panel.overview?.subscription ?? null}
      servers={panel.overview?.servers ?? []}
      source={panel.source}
      refreshing={panel.refreshing}
      onRefresh={() => void services.panel.refresh()}
      onSignOut={services.panel.signOut}
      minecraftCard={<MinecraftAccountCard profile={linkedProfile(phase)} onLink={services.minecraftDialog.open} onUnlink={services.minecraftDialog.unlink} />}
    />
  );
}

export function AgentDrawerOverlay({ services }: OverlayProps) {
  const server = useStore(services.agentDrawer);
  const state = useStore(services.agent);
  return (
    <AgentDrawer
      open={server !== null}
      server={server}
      state={state}
      onClose={services.agentDrawer.close}
      onRun={services.agentDrawer.run}
      onCancel={services.agent.cancel}
      onReset={services.agent.reset}
    />
  );
}
