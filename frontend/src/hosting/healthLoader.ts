import { failureText } from "../shared/rejection";
import { createStore, type Readable } from "../shared/store";
import { fetchServerHealth, PanelApiError, type PanelErrorCode } from "./panelClient";
import type { ServerHealth } from "./types";

export interface HealthLoaderState {
  health: ServerHealth | null;
  loading: boolean;
  error: { code: PanelErrorCode; message: string } | null;
}

export interface ServerHealthLoader extends Readable<HealthLoaderState> {
  /** Aborts the load in flight, if any, and starts a new one. */
  load(token: string | null, serverId: string): void;
  /** Aborts the load in flight; the last state stays for the next opening. */
  abort(): void;
}

export type FetchHealth = (token: string, serverId: string, signal: AbortSignal) => Promise<unknown>;

export const PREVIEW_HEALTH_MESSAGE = "Sign in to load server health.";

/** One card's health report, with at most one request in flight. */
export function createServerHealthLoader(fetchHealth: FetchHealth = fetchServerHealth): ServerHealthLoader {
  const state = createStore<HealthLoaderState>({ health: null, loading: false, error: null });
  let inFlight: AbortController | null = null;

  const abort = () => {
    if (!inFlight) return;
    inFlight.abort();
    inFlight = null;
    state.set((current) => (current.loading ? { ...current, loading: false } : current));
  };

  return {
    get: state.get,
    subscribe: state.subscribe,
    abort,
    load(token, serverId) {
      abort();
      if (!token) return state.set({ health: null, loading: false, error: { code: "PREVIEW", message: PREVIEW_HEALTH_MESSAGE } });
      if (!serverId) return state.set({ health: null, loading: false, error: null });
      const controller = new AbortController();
      inFlight = controller;
      state.set((current) => ({ ...current, loading: true, error: null }));
      fetchHealth(token, serverId, controller.signal).then(
        (answer) => {
          if (controller.signal.aborted) return;
          inFlight = null;
          state.set({ health: answer as ServerHealth, loading: false, error: null });
        },
        (reason: unknown) => {
          if (controller.signal.aborted) return;
          inFlight = null;
          const error =
            reason instanceof PanelApiError
              ? { code: reason.code, message: reason.message }
              : { code: "UNKNOWN" as const, message: failureText(reason, "Failed to load health", { errorsOnly: true }) };
          state.set({ health: null, loading: false, error });
        },
      );
    },
  };
}
