import type { ComponentType } from "react";
import { ConfirmDialog } from "./ConfirmDialog";
import type { LauncherServices } from "./services";
import { ToastStack } from "./ToastStack";
import { ProjectDrawerOverlay } from "../catalogue/views";
import type { TabId } from "../shared/tabs";
import { GameConsoleOverlay } from "../console/GameConsoleOverlay";
import { MinecraftLinkOverlay } from "../account/AccountOverlays";
import { EditorTermsDialog } from "../editor/EditorTermsDialog";
import { AgentDrawerOverlay } from "../hosting/HostingViews";

/** What every overlay is given by the frame. */
export interface OverlayProps {
  services: LauncherServices;
  setActiveTab: (id: TabId) => void;
}

// Rendered after the frame, in this order, each on its own layer. A feature adds its overlay at
// its place: the project drawer, the repair agent drawer and the editor terms dialog before the
// toasts; the game console and the Minecraft link dialog after the confirm dialog.
export const OVERLAYS: { name: string; Overlay: ComponentType<OverlayProps> }[] = [
  { name: "project-drawer", Overlay: ProjectDrawerOverlay },
  { name: "editor-terms", Overlay: EditorTermsDialog },
  { name: "agent-drawer", Overlay: AgentDrawerOverlay },
  { name: "toasts", Overlay: ({ services }) => <ToastStack controller={services.toasts} /> },
  { name: "confirm", Overlay: ({ services }) => <ConfirmDialog controller={services.confirm} /> },
  { name: "game-console", Overlay: GameConsoleOverlay },
  { name: "minecraft-link", Overlay: MinecraftLinkOverlay },
];
