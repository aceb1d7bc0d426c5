import { defineConfig } from "vitest/config";

// The page's browser tests: the built page served on 127.0.0.1, driven in Debian's Chromium.
export default defineConfig({
  test: {
    include: ["e2e/**/*.spec.ts"],
    environment: "node",
    globalSetup: ["e2e/harness/globalSetup.ts"],
    testTimeout: 30000,
    // The machines that run these are shared: give a page time to catch up before a poll fails.
    expect: { poll: { timeout: 10000 } },
    hookTimeout: 60000,
    pool: "forks",
    poolOptions: { forks: { maxForks: 3, minForks: 1 } },
  },
});
