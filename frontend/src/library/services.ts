// What the library's tabs take from the page's services.

import type { Store } from "../shared/store";
import type { TabId } from "../shared/tabs";
import type { InstalledPack } from "./records";
import type { LibraryRequests } from "./requests";
import type { LibraryStore } from "./store";

export interface LibraryServices {
  /** The user's packs and install jobs. */
  library: Pick<LibraryStore, "get" | "subscribe" | "clearCompletedDownloads">;
  libraryRequests: Pick<LibraryRequests, "requestPackRemoval" | "requestDownloadCancel">;
  /** The project drawer: a pack opens its project there. */
  projectDrawer: Pick<Store<{ slug: string; authorHint: string } | null>, "set">;
  /** The Play button of a pack. */
  playPack(pack: InstalledPack, setActiveTab: (id: TabId) => void): void;
  /** The top bar's search text: My Modpacks clears it. */
  typedSearch: Pick<Store<string>, "set">;
}
