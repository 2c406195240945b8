import type { ESLint } from "eslint";

/** The page's folder (web/), absolute. */
export const WEB_DIR: string;
/** Each layer (a top folder of the page) and the layers it may import. */
export const LAYERS: Readonly<Record<string, readonly string[]>>;
/** The shell's public modules by name: "plain" ones hold no React. */
export const SHELL_PUBLIC: Readonly<Record<string, "plain" | "react">>;
/** Packages that bring React or the DOM. */
export const REACT_OR_DOM_PACKAGE: RegExp;
declare const plugin: ESLint.Plugin;
export default plugin;
