// What the hosting views take from the page's services: the session, the repair agent, and the
// Minecraft account for the profile's card.

import type { AccountServices } from "../account/services";
import type { AgentDrawerController } from "./agentDrawer";
import type { AgentRunner } from "./agentRunner";
import type { ClipboardToasts } from "./copyAddress";
import type { PanelSessionController } from "./panelController";

export interface HostingServices extends AccountServices {
  /** The hosting session; `launcherToken(panel.get())` is the only token other requests may send. */
  panel: PanelSessionController;
  toasts: ClipboardToasts;
  /** The page's one repair agent run. */
  agent: AgentRunner;
  /** The repair agent drawer's server (null: closed). */
  agentDrawer: AgentDrawerController;
}
