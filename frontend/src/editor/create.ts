// Creating an instance from the editor: the backend builds the folder, the library records it.

import type { LibraryStore } from "../library";
import type { ToastController } from "../shared/toasts";
import type { TabId } from "../shared/tabs";
import { failureText } from "../shared/rejection";
import { createVanillaInstance, type CreatedInstance, type EditorLoader } from "./commands";
import { createdInstancePack } from "./logic";

export type CreateInstanceRequest = { name: string; mcVersion: string; loader: EditorLoader };

export type CreateInstance = (request: CreateInstanceRequest, setActiveTab: (id: TabId) => void) => Promise<void>;

export function instanceCreator(
  library: Pick<LibraryStore, "registerInstalled">,
  toasts: Pick<ToastController, "success" | "error">,
  create: (options: CreateInstanceRequest) => Promise<CreatedInstance> = createVanillaInstance,
  now: () => number = Date.now,
): CreateInstance {
  return async (request, setActiveTab) => {
    let created: CreatedInstance;
    try {
      created = await create(request);
    } catch (failure) {
      toasts.error("Create failed", failureText(failure, "Create failed"));
      return;
    }
    const pack = createdInstancePack(created, request.loader, request.mcVersion, now());
    library.registerInstalled(pack);
    toasts.success("Instance created", pack.name);
    setActiveTab("modpacks");
  };
}
