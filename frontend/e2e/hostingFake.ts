import type { Page, Route } from "playwright-core";
import { outsideAddress, type OpenPageOptions, type usePageHarness } from "./harness";

// A fake of the hosting panel's launcher API, answered by route interception.

type Harness = ReturnType<typeof usePageHarness>;

export const PANEL = outsideAddress("panelBase");
export const TOKEN = "tok-live";

/** A server of the overview; `extra` replaces any field. */
export const server = (id: string, status: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: `World ${id}`,
  game: "Minecraft: Java",
  version: "1.21.1",
  software: "Forge",
  region: "Helsinki, Finland",
  status,
  playersOnline: 1,
  playersMax: 10,
  ramGb: 8,
  ip: `${id.replace("/", "-")}.play.test`,
  ...extra,
});

export const card = (page: Page, name: string) => page.getByRole("article", { name });

// `until` holds the answer back until the test lets it go, where a fixed delay could run out on a
// loaded machine before the test has looked at the waiting state.
export type Answer = { status: number; body: unknown; plain?: boolean; delayMs?: number; until?: Promise<unknown> } | "drop";
const CORS = {
  "Access-Control-Allow-Origin": "*",
  "Access-Control-Allow-Headers": "Authorization, Content-Type, Accept",
  "Access-Control-Allow-Methods": "GET, POST, OPTIONS",
};

async function answer(route: Route, reply: Answer) {
  if (reply === "drop") return route.abort("connectionreset");
  if (reply.delayMs) await new Promise((resolve) => setTimeout(resolve, reply.delayMs));
  if (reply.until) await reply.until;
  return route.fulfill({
    status: reply.status,
    headers: CORS,
    contentType: reply.plain ? "text/plain" : "application/json",
    body: reply.plain ? String(reply.body) : JSON.stringify(reply.body),
  });
}

export interface FakePanel {
  /** The answer of each launcher API path (after the base), e.g. "/api/launcher/servers/pack%2Fmain/health". */
  answers: Map<string, Answer[]>;
  seen: { method: string; path: string; auth: string | undefined; body: unknown }[];
}

/** Signs in against a fake hosting API whose overview lists `servers`. */
export async function signedIn(
  harness: Harness,
  servers: unknown[],
  subscription: unknown = { status: "active", monthlyPriceEur: 12, renewsAt: "2026-06-12", source: "Stripe" },
  options: Omit<OpenPageOptions, "startIn"> = {},
) {
  const session = await harness.open({ ...options, startIn: "sign-in" });
  const fake: FakePanel = { answers: new Map(), seen: [] };
  await session.route(new RegExp(`^${PANEL.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}/api/launcher/`), (route) => {
    const request = route.request();
    const path = new URL(request.url()).pathname;
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: CORS });
    if (path === "/api/launcher/auth/login") return answer(route, { status: 200, body: { token: TOKEN, email: "sam@example.test", username: "sam" } });
    if (path === "/api/launcher/overview")
      return answer(route, { status: 200, body: { session: { token: TOKEN, email: "sam@example.test", username: "sam" }, servers, subscription } });
    fake.seen.push({ method: request.method(), path, auth: request.headers()["authorization"], body: request.postDataJSON() });
    const queue = fake.answers.get(path) ?? [];
    return answer(route, queue.length > 1 ? queue.shift()! : (queue[0] ?? { status: 500, body: { error: "unexpected" } }));
  });
  const { page } = session;
  await page.getByLabel("Email").fill("sam@example.test");
  await page.getByLabel("Password", { exact: true }).fill("pw");
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByTestId("frame").waitFor();
  return { session, page, fake };
}

export async function openTab(page: Page, id: string) {
  await page.locator(`[data-nav="${id}"]`).click();
  await page.locator(`[data-testid="tab-view"][data-tab="${id}"]`).waitFor();
}

