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
  renewsAt: string;
  source: string;
}

/** The whole of what the page knows of the hosting account. */
export interface PanelOverview {
  session: PanelIdentity;
  servers: PanelServer[];
  subscription: PanelSubscription | null;
}
