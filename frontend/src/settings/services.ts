// What the Settings tab takes from the page's services.

import type { PanelSessionController } from "../hosting/panelController";
import type { ToastController } from "../shared/toasts";
import type { RuntimeDiagnostics } from "./diagnostics";
import type { PreferencesStore } from "./prefs";

export interface SettingsServices {
  prefs: PreferencesStore;
  /** The machine's system, Java and instances folder, as the backend probed them. */
  diagnostics: RuntimeDiagnostics;
  toasts: Pick<ToastController, "error">;
  /** "Clear saved session" signs the hosting session out. */
  panel: Pick<PanelSessionController, "signOut">;
}
