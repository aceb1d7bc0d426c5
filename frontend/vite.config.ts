import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolveOutsideAddresses } from "./outside-addresses";

// The shell embeds the built files; development builds of the shell load the dev server.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: {
    __TARNWICK_ADDRESSES__: JSON.stringify(resolveOutsideAddresses()),
    // The page of the launcher's test build only (TARNWICK_PAGE_TEST_BUILD=1, set by its CMake target).
    __TARNWICK_TEST_BUILD__: JSON.stringify(process.env.TARNWICK_PAGE_TEST_BUILD === "1"),
  },
  server: { port: 3020, strictPort: true },
  build: { outDir: "dist", assetsInlineLimit: 0, chunkSizeWarningLimit: 2048 },
  // A *.test-d.ts file holds checks of types alone, made by the compiler when the tests run.
  test: { environment: "node", include: ["src/**/*.test.ts"], typecheck: { enabled: true, include: ["src/**/*.test-d.ts"] } },
});
