// The page's layers as one lint rule. Every import of a file in a top
// folder of the page is resolved against the page's folder and checked:
//
//   bridge            imports nothing of ours
//   shell             the bridge; its root screen (App) also the public
//                     entries of the screens and of engine/audio; its
//                     title bar also the overlay (the move menu); its
//                     browser seams also engine/audio
//   audio, engine     the bridge, the shell's React-free public modules;
//                     engine also audio; no React, no DOM-only package
//   dashboard         engine, audio, bridge, the shell's public modules
//   overlay           the same, and dashboard
//
// A folder is reached only through its public entry (index.ts); the shell
// through its public modules. Shared test helpers (test/) serve tests only.
import path from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

const SCREENS = ["dashboard", "overlay"];
const LAYERED = ["bridge", "shell", "audio", "engine", ...SCREENS];

/** The shell's public modules; the ones with React or the DOM are marked. */
export const SHELL_PUBLIC = {
  cloud: "plain",
  analytics: "plain",
  "i18n/translate": "plain",
  liveSession: "plain",
  types: "plain",
  utils: "plain",
  i18n: "react",
  auth: "react",
  TitleBar: "react",
  browserSeams: "dom",
};

export const REACT_OR_DOM_PACKAGE = /^(react|react-dom|react-[^/]+|[^/]+-react|@testing-library\/[^/]+|jsdom)(\/|$)/;

const isTestFile = (rel) => /\.test\.[cm]?[jt]sx?$/.test(rel);

/** Which other folders a file may import. */
function allowedFolders(rel) {
  const [folder, ...rest] = rel.split("/");
  const file = rest.join("/").replace(/\.[^.]+$/, "").replace(/\.test$/, "");
  switch (folder) {
    case "bridge":
      return [];
    case "shell":
      if (file === "App") return ["bridge", "audio", "engine", ...SCREENS];
      if (file === "browserSeams") return ["bridge", "audio", "engine"];
      if (file === "TitleBar") return ["bridge", "overlay"];
      return ["bridge"];
    case "audio":
      return ["bridge", "shell"];
    case "engine":
      return ["bridge", "shell", "audio"];
    case "dashboard":
      return ["bridge", "shell", "audio", "engine"];
    case "overlay":
      return ["bridge", "shell", "audio", "engine", "dashboard"];
    default:
      return null; // not a layer of the page: tooling, e2e, test helpers, configuration
  }
}

/** The module name inside a folder, without extension; "" for the folder's index. */
function moduleIn(rest) {
  const name = rest.join("/").replace(/\.(tsx?|mts|js|mjs)$/, "");
  return name === "index" ? "" : name.replace(/\/index$/, "");
}

function check(fromRel, specifier) {
  const [fromFolder] = fromRel.split("/");
  const allowed = allowedFolders(fromRel);
  if (allowed === null) return null;
  const plainOnly = fromFolder === "audio" || fromFolder === "engine";

  if (!specifier.startsWith(".")) {
    if (plainOnly && REACT_OR_DOM_PACKAGE.test(specifier)) {
      return `${fromFolder} holds no React and no DOM: "${specifier}" may not be imported here`;
    }
    return null;
  }

  const target = path.relative(WEB_DIR, path.resolve(WEB_DIR, path.dirname(fromRel), specifier));
  if (target.startsWith("..")) return null; // outside the page (e.g. the local cloud in tests)
  const [folder, ...rest] = target.split(path.sep);
  if (folder === fromFolder) return null;

  if (folder === "test") {
    return isTestFile(fromRel) ? null : `the shared test helpers serve tests only`;
  }
  if (!LAYERED.includes(folder)) return null;

  if (!allowed.includes(folder)) return `${fromFolder === "shell" ? fromRel : fromFolder} may not import ${folder}`;
  if (folder === "shell") {
    const name = moduleIn(rest);
    const kind = SHELL_PUBLIC[name];
    if (!kind) return `"${specifier}" is inside the shell; use one of its public modules (${Object.keys(SHELL_PUBLIC).join(", ")})`;
    if (plainOnly && kind === "react") {
      return name === "i18n"
        ? `${fromFolder} holds no React: import translate from shell/i18n/translate, not shell/i18n`
        : `${fromFolder} holds no React: shell/${name} may not be imported here`;
    }
    if (plainOnly && kind === "dom") return `${fromFolder} holds no DOM: the browser seams are handed in by the screens`;
    return null;
  }
  if (moduleIn(rest) !== "") return `"${specifier}" reaches inside ${folder}; import its public index instead`;
  return null;
}

const rule = {
  meta: {
    type: "problem",
    docs: { description: "keeps the page's folders layered and reached only through their public modules" },
    schema: [],
  },
  create(context) {
    const rel = path.relative(WEB_DIR, context.filename).split(path.sep).join("/");
    if (rel.startsWith("..")) return {};
    const report = (node, source) => {
      if (!source || typeof source.value !== "string") return;
      const message = check(rel, source.value);
      if (message) context.report({ node: source, message });
    };
    return {
      ImportDeclaration: (node) => report(node, node.source),
      ExportNamedDeclaration: (node) => report(node, node.source),
      ExportAllDeclaration: (node) => report(node, node.source),
      ImportExpression: (node) => report(node, node.source.type === "Literal" ? node.source : null),
    };
  },
};

export default { rules: { layers: rule } };
