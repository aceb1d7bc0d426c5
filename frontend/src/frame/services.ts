import { createConfirmController, type ConfirmController } from "./confirm";
import { createToastController, type ToastController } from "./toasts";
import { createPanelSessionController, type PanelSessionController } from "../hosting/panelController";
import { createPanelSessionStore, shellSealer } from "../hosting/panelSession";
import { createRuntimeDiagnostics, type RuntimeDiagnostics } from "../settings/diagnostics";
import { createPreferencesStore, type PreferencesStore } from "../settings/prefs";
import { pageStorage } from "../shared/storage";

/**
 * The controllers LauncherApp makes once per page load and hands to every view and overlay.
 * A feature adds its controller here: one field below and one line in createLauncherServices.
 */
export interface LauncherServices {
  toasts: ToastController;
  confirm: ConfirmController;
  prefs: PreferencesStore;
  /** The hosting session; `launcherToken(panel.get())` is the only token other requests may send. */
  panel: PanelSessionController;
  diagnostics: RuntimeDiagnostics;
  /** Ends the subscriptions the services hold on each other. */
  unsubscribe: () => void;
}

export function createLauncherServices(): LauncherServices {
  const storage = pageStorage();
  const prefs = createPreferencesStore(storage);
  const diagnostics = createRuntimeDiagnostics(prefs.get().javaPath);
  const unsubscribe = prefs.subscribe(() => diagnostics.savedJavaPathChanged(prefs.get().javaPath));
  return {
    toasts: createToastController(),
    confirm: createConfirmController(),
    prefs,
    panel: createPanelSessionController(createPanelSessionStore(storage, shellSealer())),
    diagnostics,
    unsubscribe,
  };
}

/** Ends timers and late answers of the controllers when the page root goes away. */
export function disposeLauncherServices(services: LauncherServices): void {
  services.toasts.dispose();
  services.panel.dispose();
  services.unsubscribe();
}
