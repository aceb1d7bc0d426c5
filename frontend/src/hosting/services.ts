// What the hosting views take from the page's services: the session, the repair agent, and the
// Minecraft account for the profile's card.

import type { AccountServices } from "../account/services";
import type { AgentDrawerController } from "./agentDrawer";
import type { AgentRunner } from "./agentRunner";
import type { ClipboardToasts } from "./copyAddress";
import type { PanelSessionController } from "./panelController";
import type { Store } from "../shared/store";

export interface HostingServices extends AccountServices {
  /** The hosting session; `launcherToken(panel.get())` is the only token other requests may send. */
  panel: PanelSessionController;
  toasts: ClipboardToasts;
  /** The page's one repair agent run. */
  agent: AgentRunner;
  /** The repair agent drawer's server (null: closed). */
  agentDrawer: AgentDrawerController;
  /** The top bar's search text: the servers' filter notice clears it. */
  typedSearch: Pick<Store<string>, "set">;
}
