import { MinecraftAccountCard } from "../account/MinecraftAccountCard";
import { useStore } from "../shared/store";
import type { OverlayProps, TabViewProps } from "../shared/viewProps";
import { AgentDrawer } from "./AgentDrawer";
import { copyServerAddress } from "./copyAddress";
import { launcherToken } from "./panelController";
import { ProfileTab } from "./ProfileTab";
import type { HostingServices } from "./services";
import { ServersTab } from "./ServersTab";

const writeClipboard = (text: string) => navigator.clipboard.writeText(text);

export function ServersTabView({ query, services }: TabViewProps<HostingServices>) {
  const panel = useStore(services.panel);
  return (
    <ServersTab
      servers={panel.overview?.servers ?? []}
      unreachable={panel.unreachable}
      query={query}
      refreshing={panel.refreshing}
      onRefresh={() => void services.panel.refresh()}
      onCopy={(ip) => void copyServerAddress(ip, services.toasts, writeClipboard)}
      launcherToken={launcherToken(panel)}
      onRunAgent={services.agentDrawer.openForServer}
      onClearSearch={() => services.typedSearch.set("")}
    />
  );
}

export function ProfileTabView({ services }: TabViewProps<HostingServices>) {
  const panel = useStore(services.panel);
  const { account } = useStore(services.minecraft);
  const dialog = services.minecraftDialog;
  return (
    <ProfileTab
      session={panel.overview?.session ?? null}
      subscription={panel.overview?.subscription ?? null}
      servers={panel.overview?.servers ?? []}
      source={panel.source}
      unreachable={panel.unreachable}
      refreshing={panel.refreshing}
      onRefresh={() => void services.panel.refresh()}
      onSignOut={services.panel.signOut}
      minecraftCard={
        <MinecraftAccountCard account={account} onLink={dialog.open} onUnlink={dialog.unlink} onDismissRelink={dialog.dismissRelink} focusHome={dialog.focusHome} />
      }
    />
  );
}

export function AgentDrawerOverlay({ services }: OverlayProps<HostingServices>) {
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
