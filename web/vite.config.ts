import { fileURLToPath } from "node:url";
import { configDefaults } from "vitest/config";
import { defineConfig, loadEnv, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { checkBuildSettings } from "./buildSettings.ts";

/** Adds the web-font style sheet to the page when its address is configured. */
function fontsStylesheet(url: string | undefined): Plugin {
  return {
    name: "quorix-fonts-stylesheet",
    transformIndexHtml() {
      return url ? [{ tag: "link", attrs: { rel: "stylesheet", href: url }, injectTo: "head" }] : [];
    },
  };
}

const webDir = fileURLToPath(new URL(".", import.meta.url));

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, webDir, "VITE_");
  checkBuildSettings(env);
  return {
    root: webDir,
    envDir: webDir,
    plugins: [react(), fontsStylesheet(env.VITE_FONTS_URL)],
    build: {
      outDir: "dist",
      emptyOutDir: true,
      // The native shell serves every file from its own table: keep the page
      // to one script and one style sheet, nothing inlined as data URLs.
      assetsInlineLimit: 0,
      cssCodeSplit: false,
      modulePreload: false,
      chunkSizeWarningLimit: 4096,
    },
    test: {
      environment: "jsdom",
      // Every folder of the page: a test in a new folder runs without anyone
      // remembering to list it here.
      include: ["**/*.test.{ts,tsx}"],
      exclude: [...configDefaults.exclude, "dist/**"],
      setupFiles: ["test/setup.ts"],
      globalSetup: ["test/localCloudPackages.ts"],
      // Time limits catch a test that hangs; they measure nothing. On a busy
      // machine a screen test that types into a form takes seconds.
      testTimeout: 30_000,
      hookTimeout: 60_000,
      restoreMocks: true,
    },
  };
});
