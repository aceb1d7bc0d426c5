import type { ComponentType } from "react";
import { ConfirmDialog } from "./ConfirmDialog";
import type { LauncherServices } from "./services";
import { ToastStack } from "./ToastStack";
import { ProjectDrawerOverlay } from "../catalogue/views";
import { layerHostId } from "../shared/layers";
import type { OverlayProps } from "../shared/viewProps";
import { GameConsoleOverlay } from "../console/GameConsoleOverlay";
import { MinecraftLinkOverlay } from "../account/AccountOverlays";
import { EditorTermsDialog } from "../editor/EditorTermsDialog";
import { AgentDrawerOverlay } from "../hosting/HostingViews";

type FrameOverlayProps = OverlayProps<LauncherServices>;

/** The top bar's layer: above the tab content, so that its menus open over it, and under every overlay. */
export const TOP_BAR_LAYER = 30;

/** The lowest overlay's layer; each later overlay gets the next one. */
const FIRST_OVERLAY_LAYER = 40;

// The one stacking order of the page, lowest first: each entry is rendered after the frame on a
// layer of its own, whatever layer its parts use inside it. The console sits under the drawers,
// the drawers under the dialogs, and the toasts and the confirm dialog above them all, so a
// message or a question is never hidden by what it is about. "editor-dialogs" is only a place:
// the editor's own dialogs open from its view and are rendered into it (`InLayer`).
export const OVERLAYS: { name: string; Overlay: ComponentType<FrameOverlayProps> }[] = [
  { name: "game-console", Overlay: GameConsoleOverlay },
  { name: "project-drawer", Overlay: ProjectDrawerOverlay },
  { name: "agent-drawer", Overlay: AgentDrawerOverlay },
  { name: "minecraft-link", Overlay: MinecraftLinkOverlay },
  { name: "editor-dialogs", Overlay: () => null },
  { name: "editor-terms", Overlay: EditorTermsDialog },
  { name: "toasts", Overlay: ({ services }) => <ToastStack controller={services.toasts} /> },
  { name: "confirm", Overlay: ({ services }) => <ConfirmDialog controller={services.confirm} /> },
];

/** Every overlay on its layer, in the list's order. */
export function OverlayLayers(props: FrameOverlayProps) {
  return OVERLAYS.map(({ name, Overlay }, index) => (
    <div key={name} id={layerHostId(name)} data-layer={name} className="absolute top-0 left-0" style={{ zIndex: FIRST_OVERLAY_LAYER + index }}>
      <Overlay {...props} />
    </div>
  ));
}
