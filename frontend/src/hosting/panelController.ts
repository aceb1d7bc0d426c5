import { failureText } from "../shared/rejection";
import { createStore, type Readable } from "../shared/store";
import { fetchPanelOverview, LauncherAnswerError, panelSignIn, refusesSession } from "./panelClient";
import type { PanelSessionStore } from "./panelSession";
import { previewOverview } from "./preview";
import type { PanelIdentity, PanelOverview, PanelSource } from "./types";

export type PanelStatus = "loading" | "signed-out" | "signed-in";

export interface PanelState {
  status: PanelStatus;
  source: PanelSource | null;
  overview: PanelOverview | null;
  error: string | null;
  refreshing: boolean;
  /**
   * Signed in from the saved session, but its overview could not be loaded (no answer, or a
   * failing service): the overview holds the saved identity alone, its servers and plan are
   * unknown rather than empty, and the next action tries again.
   */
  unreachable: boolean;
}

export interface PanelApi {
  signIn(email: string, password: string): Promise<PanelIdentity>;
  fetchOverview(identity: PanelIdentity): Promise<PanelOverview>;
}

export interface PanelSessionController extends Readable<PanelState> {
  signIn(email: string, password: string): Promise<void>;
  signInPreview(): void;
  signOut(): void;
  refresh(): Promise<void>;
  /** Tries the overview again when it could not be loaded (see `unreachable`); otherwise does nothing. */
  retryUnreachable(): void;
  /** Restores the saved session; the returned function ends the controller: later answers change nothing. */
  start(): () => void;
}

export const SESSION_EXPIRED = "Saved session expired. Sign in again.";

export const HOSTING_UNREACHABLE = "The hosting service can't be reached. You're still signed in; your servers and plan load once it answers.";

/** The banner of an overview that could not be loaded: the service's own message, or that there was no answer. */
function unreachableText(failure: unknown): string {
  return failure instanceof LauncherAnswerError ? failure.message : HOSTING_UNREACHABLE;
}

/** The token the health and agent requests may send: only a real sign-in's. */
export function launcherToken(state: PanelState): string | null {
  return state.source === "api" && state.overview ? state.overview.session.token : null;
}

export function createPanelSessionController(
  store: PanelSessionStore,
  api: PanelApi = { signIn: panelSignIn, fetchOverview: fetchPanelOverview },
): PanelSessionController {
  const state = createStore<PanelState>({ status: "loading", source: null, overview: null, error: null, refreshing: false, unreachable: false });
  let disposed = false;
  // Every sign-out starts a new epoch; answers of an older one change nothing.
  let epoch = 0;

  const patch = (change: Partial<PanelState>) => state.set((current) => ({ ...current, ...change }));
  const signedOut = (error: string | null) => patch({ status: "signed-out", source: null, overview: null, error, unreachable: false });

  const signedIn = (source: PanelSource, overview: PanelOverview) => {
    patch({ status: "signed-in", source, overview, error: null, unreachable: false });
    void store.save({ source, session: overview.session });
  };

  // The saved session stays as it is: nothing answered that it is no longer valid.
  const signedInUnreachable = (session: PanelIdentity, failure: unknown) =>
    patch({ status: "signed-in", source: "api", overview: { session, servers: [], subscription: null }, error: unreachableText(failure), unreachable: true });

  const sessionRefused = () => {
    store.clear();
    signedOut(SESSION_EXPIRED);
  };

  async function restore() {
    const saved = await store.load().catch(() => null);
    if (disposed) return;
    if (!saved) return signedOut(null);
    if (saved.source === "preview") return signedIn("preview", previewOverview());
    try {
      const overview = await api.fetchOverview(saved.session);
      if (!disposed) signedIn("api", overview);
    } catch (reason) {
      if (disposed) return;
      if (refusesSession(reason)) sessionRefused();
      else signedInUnreachable(saved.session, reason);
    }
  }

  async function refresh() {
    const current = state.get();
    if (current.status !== "signed-in" || !current.overview) return;
    const started = epoch;
    patch({ error: null, refreshing: true });
    try {
      if (current.source === "preview") {
        signedIn("preview", previewOverview());
      } else {
        const overview = await api.fetchOverview(current.overview.session);
        if (!disposed && started === epoch) signedIn("api", overview);
      }
    } catch (reason) {
      if (disposed || started !== epoch) return;
      // An overview that never loaded is still the saved session's restore: a refusal ends it
      // as it would have at start. A loaded one keeps its data whatever the failure.
      if (current.unreachable && refusesSession(reason)) sessionRefused();
      else if (current.unreachable) patch({ error: unreachableText(reason) });
      else patch({ error: failureText(reason, "Failed to refresh", { errorsOnly: true }) });
    } finally {
      if (!disposed) patch({ refreshing: false });
    }
  }

  return {
    get: state.get,
    subscribe: state.subscribe,
    async signIn(email, password) {
      patch({ status: "loading", error: null });
      const started = epoch;
      try {
        const identity = await api.signIn(email, password);
        const overview = await api.fetchOverview(identity);
        if (disposed || started !== epoch) return;
        signedIn("api", overview);
      } catch (reason) {
        if (disposed || started !== epoch) return;
        store.clear();
        signedOut(failureText(reason, "Failed to sign in", { errorsOnly: true }));
      }
    },
    signInPreview() {
      epoch += 1;
      signedIn("preview", previewOverview());
    },
    signOut() {
      epoch += 1;
      store.clear();
      signedOut(null);
    },
    refresh,
    retryUnreachable() {
      const current = state.get();
      if (current.unreachable && !current.refreshing) void refresh();
    },
    start() {
      void restore();
      return () => {
        disposed = true;
      };
    },
  };
}
