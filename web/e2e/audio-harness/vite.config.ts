// Builds the audio engine's test page on its own (never part of the shipped
// page): npx vite build --config e2e/audio-harness/vite.config.ts --outDir DIR
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";

export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  envDir: fileURLToPath(new URL("../..", import.meta.url)),
  logLevel: "warn",
  build: { emptyOutDir: true, modulePreload: false },
});
