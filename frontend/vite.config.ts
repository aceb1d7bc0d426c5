import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { resolveOutsideAddresses } from "./outside-addresses";

// The shell embeds the built files; development builds of the shell load the dev server.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  define: { __TARNWICK_ADDRESSES__: JSON.stringify(resolveOutsideAddresses()) },
  server: { port: 3020, strictPort: true },
  build: { outDir: "dist", assetsInlineLimit: 0, chunkSizeWarningLimit: 2048 },
  test: { environment: "node", include: ["src/**/*.test.ts"] },
});
