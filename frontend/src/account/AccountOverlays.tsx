import type { OverlayProps } from "../shared/viewProps";
import { useStore } from "../shared/store";
import { linkDialogShown } from "./link";
import { MinecraftLinkDialog } from "./MinecraftLinkDialog";
import type { AccountServices } from "./services";

export function MinecraftLinkOverlay({ services }: OverlayProps<AccountServices>) {
  const dialog = services.minecraftDialog;
  const { phase } = useStore(services.minecraft);
  const requested = useStore(dialog.requested);
  return (
    <MinecraftLinkDialog
      open={linkDialogShown(requested, phase)}
      phase={phase}
      onCancel={dialog.cancel}
      onClose={dialog.close}
      onRetry={dialog.retry}
      returnFocus={dialog.focusHome}
    />
  );
}
