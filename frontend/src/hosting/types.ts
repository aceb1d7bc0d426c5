/** The signed-in hosting user. */
export interface PanelIdentity {
  token: string;
  email: string;
  username: string;
}

export type PanelSource = "api" | "preview";

/** The stored session. */
export interface PanelSession {
  source: PanelSource;
  session: PanelIdentity;
}

/** One hosting server of the overview, as the page reads it. */
export interface PanelServer {
  id: string;
  name: string;
  game: string;
  version: string;
  software: string;
  region: string;
  status: string;
  playersOnline: number;
  playersMax: number;
  ramGb: number;
  ip: string;
}

export interface PanelSubscription {
  status: string;
  monthlyPriceEur: number;
  /** The next renewal as a date text; empty or null when not set. */
  renewsAt: string | null;
  source: string;
}

/** The whole of what the page knows of the hosting account. */
export interface PanelOverview {
  session: PanelIdentity;
  servers: PanelServer[];
  subscription: PanelSubscription | null;
}

/** One problem the hosting panel's watchdogs found. */
export interface ServerIncident {
  id: string;
  type: string;
  severity: string;
  detectedAt: string;
  resolvedAt?: string;
  autoFixApplied?: string;
  detail?: unknown;
}

/** The health report of one server. */
export interface ServerHealth {
  overall: string;
  active: ServerIncident[];
  recentResolved: ServerIncident[];
}

export interface AgentRunRequest {
  goal: string;
}

/** One step of the repair agent's trace; further keys are shown in its full view. */
export interface AgentTraceEntry {
  iteration: number;
  kind: string;
  tool?: string;
  text?: string;
  args?: unknown;
  result?: unknown;
  [key: string]: unknown;
}

/** The answer of a finished repair agent run. */
export interface AgentRunResult {
  iterations?: number;
  durationSeconds?: number;
  hitBudget?: boolean;
  finalText?: string;
  trace?: AgentTraceEntry[];
}
