import type { ESLint } from "eslint";

/** The page's folder (web/), absolute. */
export const WEB_DIR: string;
/** The shell's public modules by name: "plain" ones hold neither React nor the DOM. */
export const SHELL_PUBLIC: Readonly<Record<string, "plain" | "react" | "dom">>;
/** Packages that bring React or the DOM. */
export const REACT_OR_DOM_PACKAGE: RegExp;
declare const plugin: ESLint.Plugin;
export default plugin;
