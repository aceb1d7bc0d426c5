import { createConfirmController, type ConfirmController } from "../shared/confirm";
import { createToastController, type ToastController } from "../shared/toasts";
import { createPanelSessionController, launcherToken, type PanelSessionController } from "../hosting/panelController";
import { createAgentRunner, type AgentRunner } from "../hosting/agentRunner";
import { createAgentDrawerController, type AgentDrawerController } from "../hosting/agentDrawer";
import { createPanelSessionStore, shellSealer } from "../hosting/panelSession";
import { createRuntimeDiagnostics, type RuntimeDiagnostics } from "../settings/diagnostics";
import { createPreferencesStore, type PreferencesStore } from "../settings/prefs";
import { pageStorage } from "../shared/storage";
import { createStore, type Store } from "../shared/store";
import type { TabId } from "../shared/tabs";
import { isDesktopShell } from "../bridge";
import { LibraryStore, libraryRequests, type InstalledPack, type LibraryRequests } from "../library";
import { GameSessionController } from "../console/session";
import { playPack } from "../console/play";
import { MinecraftLinkController, linkDialogActions, type LinkDialogActions } from "../account/link";
import { FavoritesStore } from "../catalogue/favorites";
import { fetchModrinthProject } from "../catalogue/modrinth";
import type { OpenProject } from "../catalogue/services";
import { createEditorTerms, type EditorTerms } from "../editor/terms";
import { instanceCreator, type CreateInstance } from "../editor/create";

/**
 * The controllers the page makes once per load and hands to every view and overlay; each view
 * takes its feature's part of them. A feature adds its controller here: one field below and one
 * line in createLauncherServices, and its start and stop in startLauncherServices.
 */
export interface LauncherServices {
  toasts: ToastController;
  confirm: ConfirmController;
  prefs: PreferencesStore;
  /** The hosting session; `launcherToken(panel.get())` is the only token other requests may send. */
  panel: PanelSessionController;
  /** The machine's system, Java and instances folder, as the backend probed them. */
  diagnostics: RuntimeDiagnostics;
  /** The user's packs and install jobs. */
  library: LibraryStore;
  /** Install, removal and cancel requests joined to the toasts and confirms; install status lookups. */
  libraryRequests: LibraryRequests;
  /** The projects the user marked with the heart on Browse. */
  favorites: FavoritesStore;
  /** The project open in the drawer (null: closed). */
  projectDrawer: Store<OpenProject | null>;
  /**
   * The top bar's search text as each key leaves it. The frame hands the text to the views in a
   * transition, which the next key may overtake; what must follow every key (the searches that
   * go to Modrinth, the wait for the text to settle) follows it here.
   */
  typedSearch: Store<string>;
  /** The one game session of the page and its console. */
  game: GameSessionController;
  /** The Play button of a library pack. */
  playPack(pack: InstalledPack, setActiveTab: (id: TabId) => void): void;
  /** The linked Minecraft account and its sign-in. */
  minecraft: MinecraftLinkController;
  /** The link dialog's flag and buttons. */
  minecraftDialog: LinkDialogActions;
  /** The sidebar's gate before the editor and its terms dialog. */
  editorTerms: EditorTerms;
  /** The editor's instance creation; null outside the desktop shell, where nothing can be created. */
  createInstance: CreateInstance | null;
  /** The page's one repair agent run. */
  agent: AgentRunner;
  /** The repair agent drawer's server (null: closed). */
  agentDrawer: AgentDrawerController;
}

export function createLauncherServices(): LauncherServices {
  const storage = pageStorage();
  const toasts = createToastController();
  const confirm = createConfirmController();
  const prefs = createPreferencesStore(storage);
  const diagnostics = createRuntimeDiagnostics(prefs.get().javaPath);
  const library = new LibraryStore({ storage, projectSlug: (id) => fetchModrinthProject(id).then((project) => project.slug) });
  const game = new GameSessionController();
  const minecraft = new MinecraftLinkController({ storage });
  const panel = createPanelSessionController(createPanelSessionStore(storage, shellSealer()));
  const agent = createAgentRunner(() => launcherToken(panel.get()));
  return {
    toasts,
    confirm,
    prefs,
    panel,
    diagnostics,
    library,
    libraryRequests: libraryRequests(library, toasts, confirm.confirm),
    favorites: new FavoritesStore(storage),
    projectDrawer: createStore<OpenProject | null>(null),
    typedSearch: createStore(""),
    game,
    playPack(pack, setActiveTab) {
      const { ramMb, javaPath } = prefs.get();
      // A refusal is about the account the launch played as, not one linked while it ran.
      const launchedAs = minecraft.profile;
      playPack(pack, {
        isNative: isDesktopShell(),
        java: diagnostics.get().java ?? null,
        ramMb,
        javaPath,
        playerName: minecraft.profile?.name ?? null,
        toasts,
        openSettings: () => setActiveTab("settings"),
        markPlayed: (packId) => library.markPlayed(packId),
        launch: (options) => game.launch(options),
        reloadAccount: () => minecraft.reloadCached(),
        relinkAccount: () => launchedAs && minecraft.markRelinkRequired(launchedAs),
        liveGame: game.liveGame(),
        openConsole: () => game.openConsole(),
      });
    },
    minecraft,
    minecraftDialog: linkDialogActions(minecraft, toasts),
    editorTerms: createEditorTerms(prefs),
    createInstance: isDesktopShell() ? instanceCreator(library, toasts) : null,
    agent,
    agentDrawer: createAgentDrawerController(agent),
  };
}

/**
 * Starts the page's controllers, once per load: the machine's probe, the saved hosting session,
 * and what listens to the backend. The returned function is the page's one stop: it ends what
 * the start began and the timers and requests that use left running. Nothing is used after it.
 */
export function startLauncherServices(services: LauncherServices): () => void {
  const { prefs, diagnostics } = services;
  diagnostics.start();
  const stops = [
    prefs.subscribe(() => diagnostics.savedJavaPathChanged(prefs.get().javaPath)),
    services.panel.start(),
    services.library.start(),
    services.game.start(),
    services.minecraft.start(),
  ];
  return () => {
    stops.forEach((stop) => stop());
    services.toasts.dispose();
    services.agent.cancel();
  };
}
