import { createConfirmController, type ConfirmController } from "./confirm";
import { createToastController, type ToastController } from "./toasts";
import { createPreferencesStore, type PreferencesStore } from "../settings/prefs";
import { pageStorage } from "../shared/storage";
import { createCatalogueServices, type CatalogueServices } from "../catalogue/services";

/**
 * The controllers LauncherApp makes once per page load and hands to every view and overlay.
 * A feature adds its controller here: one field below and one line in createLauncherServices.
 */
export interface LauncherServices {
  toasts: ToastController;
  confirm: ConfirmController;
  prefs: PreferencesStore;
  catalogue: CatalogueServices;
}

export function createLauncherServices(): LauncherServices {
  const storage = pageStorage();
  const toasts = createToastController();
  const confirm = createConfirmController();
  return {
    toasts,
    confirm,
    prefs: createPreferencesStore(storage),
    catalogue: createCatalogueServices(toasts, confirm.confirm),
  };
}

/** Ends timers and requests of the controllers when the page root goes away. */
export function disposeLauncherServices(services: LauncherServices): void {
  services.toasts.dispose();
  services.catalogue.dispose();
}
