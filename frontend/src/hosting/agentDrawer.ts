import { createStore, type Readable } from "../shared/store";
import type { AgentRunner } from "./agentRunner";
import type { PanelServer } from "./types";

/** The drawer's open flag and the server it works on, joined to the page's one runner. */
export interface AgentDrawerController extends Readable<PanelServer | null> {
  openForServer(server: PanelServer): void;
  /** Does nothing while a run is on its way: the only way out then is cancelling it. */
  close(): void;
  run(goal: string): void;
}

export function createAgentDrawerController(runner: AgentRunner): AgentDrawerController {
  const server = createStore<PanelServer | null>(null);
  return {
    get: server.get,
    subscribe: server.subscribe,
    openForServer(next) {
      server.set(next);
      runner.reset();
    },
    close() {
      if (runner.get().kind === "running") return;
      server.set(null);
    },
    run(goal) {
      const current = server.get();
      if (current) runner.start(current.id, { goal });
    },
  };
}
