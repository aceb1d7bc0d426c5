import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The shell embeds the built files; development builds of the shell load the dev server.
export default defineConfig({
  plugins: [react(), tailwindcss()],
  server: { port: 3020, strictPort: true },
  build: { outDir: "dist", assetsInlineLimit: 0, chunkSizeWarningLimit: 2048 },
  test: { environment: "node", include: ["src/**/*.test.ts"] },
});
