import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { servePage, type PageServer } from "./server";

// The browser tests run against a built page: the build tree's (TARNWICK_PAGE_DIST, as ctest
// passes it) or one built here into node_modules/.cache.
let server: PageServer | undefined;

export async function setup(project: TestProject) {
  let dist = process.env.TARNWICK_PAGE_DIST;
  if (!dist) {
    dist = join(process.cwd(), "node_modules", ".cache", "page-test-dist");
    execFileSync("npx", ["vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "error"], { stdio: "inherit" });
  }
  if (!existsSync(join(dist, "index.html"))) throw new Error(`no built page in ${dist}`);
  server = await servePage(dist);
  project.provide("pageOrigin", server.origin);
}

export async function teardown() {
  await server?.close();
}
