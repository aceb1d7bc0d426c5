import { failureText } from "../shared/rejection";
import { PANEL_BASE } from "../shared/config";
import type { PanelIdentity, PanelOverview, PanelServer } from "./types";

export type PanelErrorCode = "NETWORK" | "UNAUTHORIZED" | "FORBIDDEN_OR_NOT_FOUND" | "AGENT_UPSTREAM" | "AGENT_ERROR" | "UNKNOWN" | "PREVIEW";

/** The failure of panelRequest: a code to act on and a message to show. */
export class PanelApiError extends Error {
  override readonly name = "PanelApiError";
  constructor(
    readonly code: PanelErrorCode,
    message: string,
    readonly status: number,
    readonly body: unknown,
  ) {
    super(message);
  }
}

export const LAUNCHER_REQUEST_FAILED = "Launcher request failed";

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function presentText(value: unknown): string | null {
  return typeof value === "string" && value !== "" ? value : null;
}

/** A sign-in or overview answer that is no success: the service's message, and the HTTP status it came with. */
export class LauncherAnswerError extends Error {
  constructor(
    message: string,
    readonly status: number,
  ) {
    super(message);
  }
}

/**
 * Whether a sign-in or overview failure is the service refusing the session (401 or 403), the
 * only failure that ends a saved session: anything else (no answer, a failing service) says
 * nothing about the session.
 */
export function refusesSession(failure: unknown): boolean {
  return failure instanceof LauncherAnswerError && (failure.status === 401 || failure.status === 403);
}

/** The sign-in and overview answers: JSON on success, else a LauncherAnswerError with the service's message. */
export async function readLauncherAnswer(response: Response): Promise<unknown> {
  const text = await response.text();
  let body: unknown;
  try {
    body = JSON.parse(text);
  } catch {
    body = {};
  }
  if (response.status >= 200 && response.status < 300) return body;
  const record = isRecord(body) ? body : {};
  throw new LauncherAnswerError(presentText(record.message) ?? presentText(record.error) ?? LAUNCHER_REQUEST_FAILED, response.status);
}

function isIdentity(value: unknown): value is PanelIdentity {
  return isRecord(value) && typeof value.token === "string" && typeof value.email === "string" && typeof value.username === "string";
}

export async function panelSignIn(email: string, password: string, base = PANEL_BASE): Promise<PanelIdentity> {
  const response = await fetch(`${base}/api/launcher/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email, password }),
  });
  const answer = await readLauncherAnswer(response);
  // A success without a token signs nobody in.
  if (!isRecord(answer) || typeof answer.token !== "string" || answer.token === "") throw new Error(LAUNCHER_REQUEST_FAILED);
  return {
    token: answer.token,
    email: typeof answer.email === "string" ? answer.email : email,
    username: typeof answer.username === "string" ? answer.username : "",
  };
}

export async function fetchPanelOverview(identity: PanelIdentity, base = PANEL_BASE): Promise<PanelOverview> {
  const response = await fetch(`${base}/api/launcher/overview`, { headers: { Authorization: `Bearer ${identity.token}` } });
  const answer = await readLauncherAnswer(response);
  const record = isRecord(answer) ? answer : {};
  // The tabs rely on both lists; an answer without a usable identity keeps the one that asked.
  return {
    session: isIdentity(record.session) ? { token: record.session.token, email: record.session.email, username: record.session.username } : identity,
    servers: Array.isArray(record.servers) ? (record.servers.filter(isRecord) as unknown as PanelServer[]) : [],
    subscription: isRecord(record.subscription) ? (record.subscription as unknown as PanelOverview["subscription"]) : null,
  };
}

function errorCode(status: number, body: unknown): PanelErrorCode {
  if (status === 401) return "UNAUTHORIZED";
  if (status === 404) return "FORBIDDEN_OR_NOT_FOUND";
  if (isRecord(body) && (body.code === "AGENT_UPSTREAM" || body.code === "AGENT_ERROR")) return body.code;
  return "UNKNOWN";
}

/** The health and agent requests: the value on success, else a PanelApiError. */
export async function panelRequest<T>(token: string, path: string, init: RequestInit = {}, base = PANEL_BASE): Promise<T> {
  const headers = new Headers(init.headers);
  headers.set("Authorization", `Bearer ${token}`);
  headers.set("Accept", "application/json");
  let response: Response;
  try {
    response = await fetch(base + path, { method: init.method, body: init.body, signal: init.signal, headers });
  } catch (reason) {
    throw new PanelApiError("NETWORK", failureText(reason, "Network error", { errorsOnly: true }), 0, null);
  }
  const text = await response.text();
  let body: unknown = null;
  if (text !== "") {
    try {
      body = JSON.parse(text);
    } catch {
      body = text;
    }
  }
  if (response.ok) return body as T;
  const message = isRecord(body) && typeof body.error === "string" ? body.error : isRecord(body) && typeof body.message === "string" ? body.message : response.statusText;
  throw new PanelApiError(errorCode(response.status, body), message, response.status, body);
}

/** A server's path segment: the standard URL component encoding of its id. */
export function serverPath(serverId: string, rest: string): string {
  return `/api/launcher/servers/${encodeURIComponent(serverId)}${rest}`;
}

export function fetchServerHealth<T = unknown>(token: string, serverId: string, signal?: AbortSignal): Promise<T> {
  return panelRequest<T>(token, serverPath(serverId, "/health"), { signal });
}

export function runServerAgent<T = unknown>(token: string, serverId: string, request: unknown, signal?: AbortSignal): Promise<T> {
  return panelRequest<T>(token, serverPath(serverId, "/agent/run"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(request),
    signal,
  });
}

/** A page of the hosting web site (account, servers, pricing, legal pages…). */
export function panelPage(path: string): string {
  return PANEL_BASE + path;
}
