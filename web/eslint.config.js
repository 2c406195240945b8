// Lint for every folder of the page: TypeScript's recommended checks, the
// rules of hooks with exhaustive effect dependencies, and the page's layers.
import js from "@eslint/js";
import { defineConfig } from "eslint/config";
import globals from "globals";
import reactHooks from "eslint-plugin-react-hooks";
import tseslint from "typescript-eslint";
import boundaries from "./tooling/boundaries.js";

export default defineConfig(
  { ignores: ["dist/", "node_modules/"] },
  js.configs.recommended,
  tseslint.configs.recommended,
  {
    languageOptions: { globals: { ...globals.browser, ...globals.node } },
    plugins: { "react-hooks": reactHooks, quorix: boundaries },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "quorix/layers": "error",
    },
  },
  {
    // The engine and the audio pipeline run without a page.
    files: ["audio/**", "engine/**"],
    ignores: ["**/*.test.*"],
    rules: {
      "no-restricted-globals": [
        "error",
        ...["window", "document", "navigator", "localStorage", "sessionStorage"].map((name) => ({
          name,
          message: "audio and engine hold no DOM: take it as a seam",
        })),
      ],
    },
  },
);
