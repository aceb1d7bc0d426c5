import type { Route } from "playwright-core";
import { resolveOutsideAddresses } from "../../outside-addresses";

// The addresses the built page calls (the same resolution as the build's, so an environment
// override reaches both).
const addresses = resolveOutsideAddresses();

/** An outside address of the page: a key of outside-addresses.json followed by a path. */
export function outsideAddress(key: string, path = ""): string {
  const base = addresses[key];
  if (base === undefined) throw new Error(`no outside address named ${key}`);
  return base + path;
}

/** Fulfils a route with a JSON body (status 200 unless given) and the CORS header the page needs. */
export function json(route: Route, body: unknown, status = 200): Promise<void> {
  return route.fulfill({
    status,
    contentType: "application/json",
    headers: { "Access-Control-Allow-Origin": "*" },
    body: JSON.stringify(body),
  });
}
