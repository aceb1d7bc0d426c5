import { failureText } from "../shared/rejection";
import { createStore, type Readable } from "../shared/store";
import { PanelApiError, runServerAgent, type PanelErrorCode } from "./panelClient";
import type { AgentRunRequest, AgentRunResult } from "./types";

export type AgentRunState =
  | { kind: "idle" }
  | { kind: "running"; serverId: string }
  | { kind: "done"; serverId: string; result: AgentRunResult }
  | { kind: "error"; serverId: string; code: PanelErrorCode; message: string };

export interface AgentRunner extends Readable<AgentRunState> {
  start(serverId: string, request: AgentRunRequest): void;
  /** Abandons the page's request; nothing is sent to the service. */
  cancel(): void;
  /** Back to idle without aborting (called only when the drawer opens, never while running). */
  reset(): void;
}

export type RunAgent = (token: string, serverId: string, request: AgentRunRequest, signal: AbortSignal) => Promise<unknown>;

export const AGENT_SIGN_IN_MESSAGE = "Sign in to run the modpack agent.";

/** The page's one repair agent run; `token` is read at each start. */
export function createAgentRunner(token: () => string | null, run: RunAgent = runServerAgent): AgentRunner {
  const state = createStore<AgentRunState>({ kind: "idle" });
  let inFlight: AbortController | null = null;

  return {
    get: state.get,
    subscribe: state.subscribe,
    start(serverId, request) {
      const current = token();
      if (!current) return state.set({ kind: "error", serverId, code: "UNAUTHORIZED", message: AGENT_SIGN_IN_MESSAGE });
      inFlight?.abort();
      const controller = new AbortController();
      inFlight = controller;
      state.set({ kind: "running", serverId });
      run(current, serverId, request, controller.signal).then(
        (answer) => {
          if (controller.signal.aborted) return;
          // A result view needs an object; anything else is shown as an empty run.
          const result = typeof answer === "object" && answer !== null && !Array.isArray(answer) ? (answer as AgentRunResult) : {};
          state.set({ kind: "done", serverId, result });
        },
        (reason: unknown) => {
          if (controller.signal.aborted) return;
          if (reason instanceof PanelApiError) return state.set({ kind: "error", serverId, code: reason.code, message: reason.message });
          state.set({ kind: "error", serverId, code: "UNKNOWN", message: failureText(reason, "Agent run failed", { errorsOnly: true }) });
        },
      );
    },
    cancel() {
      inFlight?.abort();
      inFlight = null;
      state.set({ kind: "idle" });
    },
    reset() {
      inFlight = null;
      state.set({ kind: "idle" });
    },
  };
}
