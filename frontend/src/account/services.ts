// What the account's views take from the page's services.

import type { Readable } from "../shared/store";
import type { LinkDialogActions, MinecraftLinkState } from "./link";

export interface AccountServices {
  /** The linked Minecraft account and its sign-in. */
  minecraft: Readable<MinecraftLinkState>;
  /** The link dialog's flag and buttons. */
  minecraftDialog: LinkDialogActions;
}
