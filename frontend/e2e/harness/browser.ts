import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page, type Route } from "playwright-core";
import { afterAll, afterEach, beforeAll, expect, inject } from "vitest";
import { CHROMIUM_FLAGS, CHROMIUM_PATH } from "./chromium";
import { FakeBridge } from "./fakeBridge";
import { PREVIEW_SESSION_STORAGE } from "./storage";

export { CHROMIUM_FLAGS, CHROMIUM_PATH, PREVIEW_SESSION_STORAGE };

export interface OpenPageOptions {
  /** A fake bridge makes the page believe it runs in the shell; without one it runs as in a plain browser. */
  bridge?: FakeBridge;
  /** "preview" (default) starts signed in to preview mode; "sign-in" starts with nothing stored. */
  startIn?: "preview" | "sign-in";
  /** Web-storage entries present before the page's first script runs (kept across reloads). */
  storage?: Record<string, string>;
  viewport?: { width: number; height: number };
}

export interface PageSession {
  page: Page;
  context: BrowserContext;
  bridge: FakeBridge | null;
  /** Outside addresses the page asked for that no route answered (they were aborted). */
  blocked: string[];
  /** Errors the page threw or logged with console.error. */
  pageErrors: string[];
  /** The page's origin, http://127.0.0.1:PORT. */
  origin: string;
  /** Answers requests to outside addresses matching the pattern (a later route wins). */
  route(pattern: string | RegExp, handler: (route: Route) => unknown): Promise<void>;
}

/**
 * Gives a test file one headless Chromium and each test a fresh context (its own storage).
 * Call it at the top of the file; `open` serves the built page and loads it.
 */
export function usePageHarness() {
  let browser: Browser;
  let profileDir: string;
  const contexts: BrowserContext[] = [];
  const bridges: FakeBridge[] = [];

  beforeAll(async () => {
    profileDir = mkdtempSync(join(tmpdir(), "tarnwick-page-test-"));
    browser = await chromium.launch({
      executablePath: CHROMIUM_PATH,
      headless: true,
      args: CHROMIUM_FLAGS,
      env: { ...process.env, HOME: profileDir, XDG_CONFIG_HOME: profileDir, XDG_CACHE_HOME: profileDir },
    });
  });
  afterEach(async () => {
    await Promise.all(contexts.splice(0).map((context) => context.close()));
    // No fake answer gives the page a token of the account: the backend never does.
    expect(bridges.splice(0).flatMap((bridge) => bridge.tokenFaults)).toEqual([]);
  });
  afterAll(async () => {
    await browser?.close();
    if (profileDir) rmSync(profileDir, { recursive: true, force: true });
  });

  async function open(options: OpenPageOptions = {}): Promise<PageSession> {
    const origin = inject("pageOrigin");
    const context = await browser.newContext({ viewport: options.viewport ?? { width: 1460, height: 920 }, serviceWorkers: "block" });
    contexts.push(context);
    const blocked: string[] = [];
    const pageErrors: string[] = [];

    // Nothing leaves the machine: every address but the page's own is aborted unless a test routes it.
    await context.route(
      (url) => url.origin !== origin,
      (route) => {
        blocked.push(route.request().url());
        return route.abort("internetdisconnected");
      },
    );

    const storage = { ...(options.startIn === "sign-in" ? {} : PREVIEW_SESSION_STORAGE), ...options.storage };
    await context.addInitScript((entries) => {
      if (location.protocol !== "http:" || sessionStorage.getItem("__harness_seeded")) return;
      sessionStorage.setItem("__harness_seeded", "1");
      for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
    }, storage);

    if (options.bridge) {
      bridges.push(options.bridge);
      await options.bridge.attach(context);
    }
    const page = await context.newPage();
    options.bridge?.bind(page);
    page.on("pageerror", (error) => pageErrors.push(error.message));
    page.on("console", (message) => {
      if (message.type() === "error" && !message.text().startsWith("Failed to load resource")) pageErrors.push(message.text());
    });
    await page.goto(origin + "/");
    return {
      page,
      context,
      bridge: options.bridge ?? null,
      blocked,
      pageErrors,
      origin,
      route: async (pattern, handler) => {
        await context.route(pattern, handler);
      },
    };
  }

  return { open };
}

declare module "vitest" {
  export interface ProvidedContext {
    pageOrigin: string;
  }
}
