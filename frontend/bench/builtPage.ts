// What the page's benchmarks and pictures share: the built page, served with a browser of its
// own, and a page with the shell faked.
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { CHROMIUM_FLAGS, CHROMIUM_PATH } from "../e2e/harness/chromium";
import { FakeBridge } from "../e2e/harness/fakeBridge";
import { servePage } from "../e2e/harness/server";

/**
 * The built page the page's benchmarks and pictures load: TARNWICK_PAGE_DIST when set, else this
 * tree's page built into node_modules/.cache/page-bench-dist.
 */
function builtPageDist(): string {
  const given = process.env.TARNWICK_PAGE_DIST;
  if (given) return given;
  const dist = join(process.cwd(), "node_modules", ".cache", "page-bench-dist");
  // The runner sets NODE_ENV to development, which would build React's development code.
  execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error"], { stdio: "inherit", env: { ...process.env, NODE_ENV: "production" } });
  return dist;
}

/** Serves the built page on 127.0.0.1 and runs `use` with a headless Chromium of its own (a fresh profile); both end after it. */
export async function withBuiltPage(use: (browser: Browser, origin: string) => Promise<void>): Promise<void> {
  const server = await servePage(builtPageDist());
  const profile = mkdtempSync(join(tmpdir(), "tarnwick-page-bench-"));
  const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: CHROMIUM_FLAGS,
    env: { ...process.env, HOME: profile, XDG_CONFIG_HOME: profile, XDG_CACHE_HOME: profile },
  });
  try {
    await use(browser, server.origin);
  } finally {
    await browser.close();
    await server.close();
    rmSync(profile, { recursive: true, force: true });
  }
}

/**
 * A page of `context` with `storage` in its localStorage before its script runs and the shell's
 * bridge faked: no cached account, and a launch that never answers (its events come from the
 * caller). Not loaded yet.
 */
export async function pageWithFakeShell(
  context: BrowserContext,
  storage: Record<string, string>,
  answers: ConstructorParameters<typeof FakeBridge>[0] = {},
): Promise<{ page: Page; bridge: FakeBridge }> {
  await context.addInitScript((entries) => {
    for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
  }, storage);
  const bridge = new FakeBridge({ mc_auth_cached: null, launch_instance: () => new Promise(() => {}), ...answers });
  await bridge.attach(context);
  const page = await context.newPage();
  bridge.bind(page);
  return { page, bridge };
}
