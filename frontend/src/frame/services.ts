import { createConfirmController, type ConfirmController } from "./confirm";
import { createToastController, type ToastController } from "./toasts";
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
}

export function createLauncherServices(): LauncherServices {
  const storage = pageStorage();
  return {
    toasts: createToastController(),
    confirm: createConfirmController(),
    prefs: createPreferencesStore(storage),
  };
}

/** Ends timers and requests of the controllers when the page root goes away. */
export function disposeLauncherServices(services: LauncherServices): void {
  services.toasts.dispose();
}
