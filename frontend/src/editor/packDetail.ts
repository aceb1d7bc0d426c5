// One pack's detail in the editor: its instance manifest as the backend reads it, and removing,
// adding and showing its mods. The view opens a folder and closes it again; what the backend
// answers for a folder no longer open, or for a read that a newer one replaced, changes nothing.

import { isDesktopShell } from "../bridge";
import { withoutProjectId, type CatalogueHit } from "../catalogue/modrinth";
import { failureText } from "../shared/rejection";
import type { ConfirmController } from "../shared/confirm";
import type { ToastController } from "../shared/toasts";
import type { InstalledPack } from "../library";
import { createStore, type Readable } from "../shared/store";
import { shellPackDetailBackend, type InstanceManifest, type ModEntry, type PackDetailBackend } from "./commands";

export type PackDetailState = {
  manifest: InstanceManifest | null;
  loading: boolean;
  error: string | null;
  /** The mod whose removal is running. */
  removingPath: string | null;
  addDialogOpen: boolean;
};

export const NO_INSTANCE_PATH = "No instance path on disk — re-install the pack to enable editing.";
export const UNREADABLE_MANIFEST = "Couldn't read the instance manifest. Make sure the pack was installed by this launcher.";

const CLOSED: PackDetailState = { manifest: null, loading: false, error: null, removingPath: null, addDialogOpen: false };

export interface PackDetailController extends Readable<PackDetailState> {
  /** Shows the pack in that instance folder and reads its manifest; the returned function closes it. */
  open(instancePath: string | undefined): () => void;
  /** Asks, removes the mod from the open folder and reads the manifest again. */
  remove(mod: ModEntry): Promise<void>;
  /** Adds a Modrinth project for the pack's loader and game version; a refusal is also rethrown, for the dialog. */
  add(hit: CatalogueHit, pack: Pick<InstalledPack, "loader" | "minecraftVersion">): Promise<void>;
  revealFolder(): void;
  setAddDialogOpen(open: boolean): void;
}

export type PackDetailOptions = {
  toasts: Pick<ToastController, "success" | "error">;
  confirm: ConfirmController["confirm"];
  /** Outside the desktop shell there is no folder to read: the detail stays empty. */
  native?: boolean;
  backend?: PackDetailBackend;
};

type Opened = { instancePath: string | undefined };

export function createPackDetail({ toasts, confirm, native = isDesktopShell(), backend = shellPackDetailBackend }: PackDetailOptions): PackDetailController {
  const state = createStore<PackDetailState>(CLOSED);
  // Each opening is a new record, so an action that outlives its folder can tell.
  let opened: Opened | null = null;
  let latestRead = 0;

  const change = (patch: Partial<PackDetailState>) => state.set((current) => ({ ...current, ...patch }));

  function read(session: Opened, instancePath: string) {
    const ticket = ++latestRead;
    change({ loading: true });
    void backend.readManifest(instancePath).then((manifest) => {
      if (opened !== session || ticket !== latestRead) return;
      if (manifest) change({ loading: false, manifest, error: null });
      else change({ loading: false, error: UNREADABLE_MANIFEST });
    });
  }

  function reread(session: Opened) {
    if (opened === session && session.instancePath) read(session, session.instancePath);
  }

  return {
    get: state.get,
    subscribe: state.subscribe,
    open(instancePath) {
      const session: Opened = { instancePath };
      opened = session;
      state.set(CLOSED);
      if (native) {
        if (instancePath) read(session, instancePath);
        else change({ error: NO_INSTANCE_PATH });
      }
      return () => {
        if (opened === session) opened = null;
      };
    },
    async remove(mod) {
      const session = opened;
      const instancePath = session?.instancePath;
      if (!session || !instancePath) return;
      const confirmed = await confirm({ title: `Remove ${mod.fileName}?`, body: "This deletes the jar from this instance only.", confirmLabel: "Remove", tone: "danger" });
      if (!confirmed) return;
      if (opened === session) change({ removingPath: mod.path });
      try {
        await backend.removeMod({ instancePath, modPath: mod.path });
        toasts.success("Mod removed", mod.fileName);
        reread(session);
      } catch (failure) {
        toasts.error("Remove failed", failureText(failure, "Remove failed"));
      } finally {
        // A second removal started meanwhile keeps its own mark.
        if (opened === session) state.set((current) => (current.removingPath === mod.path ? { ...current, removingPath: null } : current));
      }
    },
    async add(hit, pack) {
      const session = opened;
      const instancePath = session?.instancePath;
      if (!session || !instancePath) throw new Error("No instance path on disk.");
      const projectId = hit.project_id;
      if (projectId === null) throw new Error(withoutProjectId("add"));
      try {
        const result = await backend.addMod({ instancePath, projectId, loader: pack.loader, mcVersion: pack.minecraftVersion });
        toasts.success("Mod added", result.fileName);
        reread(session);
      } catch (failure) {
        toasts.error("Add failed", failureText(failure, "Add failed"));
        throw failure;
      }
    },
    revealFolder() {
      const instancePath = opened?.instancePath;
      if (!instancePath) return;
      void backend.revealFolder(instancePath).catch((failure: unknown) => toasts.error("Couldn't open the folder", failureText(failure, "The folder could not be shown.")));
    },
    setAddDialogOpen(addDialogOpen) {
      change({ addDialogOpen });
    },
  };
}
