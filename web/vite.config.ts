import { defineConfig, loadEnv, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import { checkBuildSettings } from "./buildSettings.ts";

/** Adds the web-font style sheet to the page when its address is configured. */
function fontsStylesheet(url: string | undefined): Plugin {
  return {
    name: "quorix-fonts-stylesheet",
    transformIndexHtml() {
      if (!url) return [];
      return [
        { tag: "link", attrs: { rel: "preconnect", href: new URL(url).origin }, injectTo: "head" },
        { tag: "link", attrs: { rel: "stylesheet", href: url }, injectTo: "head" },
      ];
    },
  };
}

export default defineConfig(({ mode }) => {
  const env = loadEnv(mode, process.cwd(), "VITE_");
  checkBuildSettings(env);
  return {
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
      include: ["bridge/**/*.test.{ts,tsx}", "shell/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
      setupFiles: ["test/setup.ts"],
      restoreMocks: true,
    },
  };
});
