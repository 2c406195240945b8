import type { ESLint } from "eslint";

/** The page's folder (web/), absolute. */
export const WEB_DIR: string;
declare const plugin: ESLint.Plugin;
export default plugin;
