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

// The one stacking order of the page, lowest first: each entry is rendered after the frame on its
// own layer, whatever layers its parts use inside it. The console lies under the drawers and the
// toasts, and those under the dialogs: a dialog shows its own failures inside it, so a toast must
// never cover its buttons, while the confirm question stays above everything it is asked over.
// "editor-dialogs" is only a place: the editor's own dialogs open from its view and are rendered
// into it (`InLayer`). Entries of one layer stack in the list's order. An open drawer or dialog
// makes what lies under it inert, but for a layer that `staysLive`: the toasts still speak to a
// screen reader and can be dismissed, whatever is open, as their notices are often the outcome of
// what was just done in the dialog.
export const OVERLAYS: { name: string; layer: number; staysLive?: boolean; Overlay: ComponentType<FrameOverlayProps> }[] = [
  { name: "game-console", layer: 40, Overlay: GameConsoleOverlay },
  { name: "project-drawer", layer: 50, Overlay: ProjectDrawerOverlay },
  { name: "agent-drawer", layer: 50, Overlay: AgentDrawerOverlay },
  { name: "toasts", layer: 50, staysLive: true, Overlay: ({ services }) => <ToastStack controller={services.toasts} /> },
  { name: "editor-dialogs", layer: 55, Overlay: () => null },
  { name: "editor-terms", layer: 55, Overlay: EditorTermsDialog },
  { name: "minecraft-link", layer: 60, Overlay: MinecraftLinkOverlay },
  { name: "confirm", layer: 65, Overlay: ({ services }) => <ConfirmDialog controller={services.confirm} /> },
];

/** Every overlay on its layer, in the list's order. */
export function OverlayLayers(props: FrameOverlayProps) {
  return OVERLAYS.map(({ name, layer, staysLive, Overlay }) => (
    <div key={name} id={layerHostId(name)} data-layer={name} data-stays-live={staysLive || undefined} className="absolute top-0 left-0" style={{ zIndex: layer }}>
      <Overlay {...props} />
    </div>
  ));
}
