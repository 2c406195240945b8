// The page's layers as one lint rule. Every import of a file in a top
// folder of the page is resolved against the page's folder and checked
// against `LAYERS`: a folder imports only the folders listed for it.
//
//   bridge              nothing of ours
//   shell               the bridge (the page's services: cloud, account,
//                       translations, analytics)
//   audio, engine       the bridge, the shell's React-free public modules;
//                       engine also audio; no React, no DOM-only package
//   ui                  the bridge and the shell
//   dashboard, overlay  the layers below them, never each other
//   app                 every layer; no layer imports it
//
// A folder is reached only through its public entry (index.ts); the shell
// through its public modules. Shared test helpers (test/) serve tests only.
import path from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");

/** Each layer of the page and the layers it may import. */
export const LAYERS = {
  bridge: [],
  shell: ["bridge"],
  audio: ["bridge", "shell"],
  engine: ["bridge", "shell", "audio"],
  ui: ["bridge", "shell"],
  dashboard: ["bridge", "shell", "audio", "engine", "ui"],
  overlay: ["bridge", "shell", "audio", "engine", "ui"],
  app: ["bridge", "shell", "audio", "engine", "ui", "dashboard", "overlay"],
};

/** The shell's public modules; the ones with React are marked. */
export const SHELL_PUBLIC = {
  cloud: "plain",
  analytics: "plain",
  "i18n/translate": "plain",
  liveSession: "plain",
  types: "plain",
  utils: "plain",
  i18n: "react",
  auth: "react",
};

export const REACT_OR_DOM_PACKAGE = /^(react|react-dom|react-[^/]+|[^/]+-react|@testing-library\/[^/]+|jsdom)(\/|$)/;

const isTestFile = (rel) => /\.test\.[cm]?[jt]sx?$/.test(rel);

/** The module name inside a folder, without extension; "" for the folder's index. */
function moduleIn(rest) {
  const name = rest.join("/").replace(/\.(tsx?|mts|js|mjs)$/, "");
  return name === "index" ? "" : name.replace(/\/index$/, "");
}

function check(fromRel, specifier) {
  const [fromFolder] = fromRel.split("/");
  const allowed = Object.hasOwn(LAYERS, fromFolder) ? LAYERS[fromFolder] : null;
  if (!allowed) return null; // not a layer of the page: tooling, e2e, test helpers, configuration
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
  if (!Object.hasOwn(LAYERS, folder)) return null;

  if (!allowed.includes(folder)) return `${fromFolder} may not import ${folder}`;
  if (folder === "shell") {
    const name = moduleIn(rest);
    const kind = Object.hasOwn(SHELL_PUBLIC, name) ? SHELL_PUBLIC[name] : undefined;
    if (!kind)
      return `"${specifier}" is inside the shell; use one of its public modules (${Object.keys(SHELL_PUBLIC).join(", ")})`;
    if (plainOnly && kind === "react") {
      return name === "i18n"
        ? `${fromFolder} holds no React: import translate from shell/i18n/translate, not shell/i18n`
        : `${fromFolder} holds no React: shell/${name} may not be imported here`;
    }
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
