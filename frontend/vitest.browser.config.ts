import { defineConfig } from "vitest/config";

// The page's browser tests: the built page served on 127.0.0.1, driven in Debian's Chromium.
export default defineConfig({
  test: {
    include: ["e2e/**/*.spec.ts"],
    environment: "node",
    globalSetup: ["e2e/harness/globalSetup.ts"],
    // A machine shared with other builds is slow at times: waits are generous, never timed checks.
    testTimeout: 90000,
    expect: { poll: { timeout: 15000 } },
    hookTimeout: 60000,
    pool: "forks",
    poolOptions: { forks: { maxForks: 3, minForks: 1 } },
  },
});
