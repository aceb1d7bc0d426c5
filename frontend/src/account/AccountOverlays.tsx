import type { OverlayProps } from "../frame/overlays";
import type { TabViewProps } from "../frame/tabViews";
import { useStore } from "../shared/store";
import { linkDialogShown, linkedProfile } from "./link";
import { MinecraftAccountCard } from "./MinecraftAccountCard";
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

export function MinecraftAccountTab({ services }: TabViewProps) {
  const phase = useStore(services.minecraft);
  return (
    <div className="mx-auto mt-6 max-w-3xl">
      <MinecraftAccountCard profile={linkedProfile(phase)} onLink={services.minecraftDialog.open} onUnlink={services.minecraftDialog.unlink} />
    </div>
  );
}
