// What the editor's views take from the page's services.

import type { LibraryState } from "../library";
import type { ConfirmController } from "../shared/confirm";
import type { Readable } from "../shared/store";
import type { ToastController } from "../shared/toasts";
import type { CreateInstance } from "./create";
import type { EditorTerms } from "./terms";

export interface EditorServices {
  /** The user's packs, the ones the editor lists. */
  library: Readable<LibraryState>;
  /** Instance creation; null outside the desktop shell, where nothing can be created. */
  createInstance: CreateInstance | null;
  confirm: Pick<ConfirmController, "confirm">;
  toasts: Pick<ToastController, "success" | "error">;
  /** The gate before the editor and its terms dialog. */
  editorTerms: EditorTerms;
}
