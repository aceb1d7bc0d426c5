import type { OverlayProps } from "../frame/overlays";
import { useStore } from "../shared/store";
import { linkDialogShown } from "./link";
import { MinecraftLinkDialog } from "./MinecraftLinkDialog";

export function MinecraftLinkOverlay({ services }: OverlayProps) {
  const dialog = services.minecraftDialog;
  const phase = useStore(services.minecraft);
  const requested = useStore(dialog.requested);
  return (
    <MinecraftLinkDialog
      open={linkDialogShown(requested, phase)}
      phase={phase}
      onCancel={dialog.cancel}
      onClose={dialog.close}
      onRetry={dialog.retry}
    />
  );
}
