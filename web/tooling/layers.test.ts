// @vitest-environment node
// The lint's own rules shown on small fixtures: the page's layers, and the
// hooks rules that catch a stale closure in an effect.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { ESLint } from "eslint";
import ts from "typescript";
import { beforeAll, describe, expect, it } from "vitest";
import { LAYERS, REACT_OR_DOM_PACKAGE, SHELL_PUBLIC, WEB_DIR } from "./boundaries.js";

let eslint: ESLint;
beforeAll(async () => {
  eslint = new ESLint({ cwd: WEB_DIR });
  // The first run loads the parsers: slow on a busy machine, so not inside a test's time.
  await eslint.lintText("export {};\n", { filePath: path.join(WEB_DIR, "shell/warm-up.tsx") });
}, 60_000);

/** The messages of the lint for `code` as if it were the file `file` of the page. */
async function lint(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(WEB_DIR, file) });
  return result.messages.map((m) => `${m.ruleId}: ${m.message}`);
}

const refused = (file: string, from: string) => lint(file, `import * as m from "${from}";\nexport default m;\n`);

describe("the page's layers", () => {
  it.each([
    // the screens use the engine, the audio pipeline, the bridge, the shared parts and the shell's public modules
    ["dashboard/CreateSessionScreen.tsx", "../engine"],
    ["dashboard/CreateSessionScreen.tsx", "../engine/index.ts"],
    ["dashboard/CreateSessionScreen.tsx", "../shell/auth"],
    ["dashboard/CreateSessionScreen.tsx", "../ui"],
    ["dashboard/CreateSessionScreen.tsx", "../shell/i18n"],
    ["overlay/LiveOverlay.tsx", "../ui"],
    ["overlay/LiveOverlay.tsx", "../audio"],
    ["overlay/LiveOverlay.tsx", "react"],
    // the engine and the audio pipeline use the shell's React-free modules
    ["engine/controller.ts", "../audio"],
    ["engine/controller.ts", "../shell/i18n/translate"],
    ["engine/stores.ts", "../shell/cloud"],
    ["engine/controller.ts", "../shell/analytics"],
    ["engine/controller.ts", "../shell/types"],
    ["engine/controller.ts", "../bridge"],
    ["audio/engine.ts", "../shell/utils"],
    ["audio/engine.ts", "./wav"],
    // the shared parts use the bridge and the shell
    ["ui/TitleBar.tsx", "../bridge"],
    ["ui/MarkdownAnswer.tsx", "../shell/utils"],
    // the root screen hosts the screens; the seams feed the audio pipeline
    ["app/App.tsx", "../dashboard"],
    ["app/App.tsx", "../overlay/index"],
    ["app/App.tsx", "../engine"],
    ["app/App.tsx", "../ui"],
    ["app/browserSeams.ts", "../audio"],
    ["shell/i18n/index.ts", "../cloud"],
    // tests use the shared helpers and may reach outside the page
    ["audio/engine.test.ts", "../test/fakeNative"],
    ["engine/client.test.ts", "../../localcloud/src/localcloud.js"],
  ])("%s may import %s", async (file, from) => {
    expect(await refused(file, from)).toEqual([]);
  });

  it.each([
    ["audio/engine.ts", "react", "audio holds no React"],
    ["engine/controller.ts", "react-dom/client", "engine holds no React"],
    ["engine/controller.ts", "@testing-library/react", "engine holds no React"],
    ["engine/controller.ts", "../shell/i18n", "import translate from shell/i18n/translate"],
    ["engine/controller.ts", "../shell/auth", "engine holds no React"],
    ["audio/engine.ts", "../app/browserSeams", "audio may not import app"],
    ["engine/controller.ts", "../overlay", "engine may not import overlay"],
    ["audio/engine.ts", "../dashboard", "audio may not import dashboard"],
    ["audio/engine.ts", "../engine", "audio may not import engine"],
    ["dashboard/CreateSessionScreen.tsx", "../overlay", "dashboard may not import overlay"],
    ["overlay/LiveOverlay.tsx", "../dashboard", "overlay may not import dashboard"],
    ["overlay/LiveOverlay.tsx", "../app/browserSeams", "overlay may not import app"],
    ["dashboard/SessionList.tsx", "../engine/stores", "reaches inside engine"],
    ["overlay/LiveOverlay.tsx", "../ui/MarkdownAnswer", "reaches inside ui"],
    ["overlay/LiveOverlay.tsx", "../shell/placeholders", "is inside the shell"],
    ["overlay/LiveOverlay.tsx", "../shell/i18n/de", "is inside the shell"],
    ["overlay/LiveOverlay.tsx", "../shell/constructor", "is inside the shell"],
    ["ui/TitleBar.tsx", "../overlay", "ui may not import overlay"],
    ["ui/TitleBar.tsx", "../dashboard", "ui may not import dashboard"],
    ["ui/MarkdownAnswer.tsx", "../engine", "ui may not import engine"],
    ["shell/auth.tsx", "../ui", "shell may not import ui"],
    ["shell/cloud.ts", "../engine", "shell may not import engine"],
    ["app/App.tsx", "../dashboard/CreateSessionScreen", "reaches inside dashboard"],
    ["bridge/index.ts", "../shell/utils", "bridge may not import shell"],
    ["bridge/index.ts", "../audio", "bridge may not import audio"],
    ["engine/controller.ts", "../test/fakeNative", "serve tests only"],
  ])("%s may not import %s", async (file, from, why) => {
    const messages = await refused(file, from);
    expect(messages).toHaveLength(1);
    expect(messages[0]).toContain("quorix/layers");
    expect(messages[0]).toContain(why);
  });

  it("no layer imports the root, and the layers allow no circle", () => {
    const importers = Object.entries(LAYERS).filter(([, allowed]) => allowed.includes("app"));
    expect(importers).toEqual([]);
    // Taking away a layer that imports nothing left, again and again, takes every layer.
    const left = new Map(Object.entries(LAYERS).map(([layer, allowed]) => [layer, new Set(allowed)]));
    for (
      let free = [...left].find(([, uses]) => uses.size === 0);
      free;
      free = [...left].find(([, uses]) => uses.size === 0)
    ) {
      left.delete(free[0]);
      for (const uses of left.values()) uses.delete(free[0]);
    }
    expect([...left.keys()]).toEqual([]);
  });

  it("the page's own modules import no circle", () => {
    expect(importCircles()).toEqual([]);
  });

  it("a re-export and a dynamic import are checked like an import", async () => {
    const messages = await lint(
      "engine/index.ts",
      `export { x } from "../overlay";\nexport * from "../dashboard/list";\nexport const y = () => import("react");\n`,
    );
    expect(messages).toEqual([
      expect.stringContaining("engine may not import overlay"),
      expect.stringContaining("engine may not import dashboard"),
      expect.stringContaining("engine holds no React"),
    ]);
  });

  it("the engine and the audio pipeline use no page globals", async () => {
    const messages = await lint("audio/engine.ts", `export const lang = () => navigator.language + document.title;\n`);
    expect(messages).toEqual([
      expect.stringContaining("audio and engine hold no DOM"),
      expect.stringContaining("audio and engine hold no DOM"),
    ]);
  });
});

/** The file a relative import names, or null. */
function resolveImport(from: string, specifier: string): string | null {
  return (
    ["", ".ts", ".tsx", "/index.ts", "/index.tsx"]
      .map((ending) => path.resolve(path.dirname(from), specifier) + ending)
      .find((file) => existsSync(file) && !file.endsWith("/") && path.extname(file) !== "") ?? null
  );
}

const importsOf = (file: string) => ts.preProcessFile(readFileSync(file, "utf8"), true, true).importedFiles;

/** The packages that a module pulls in, through every relative import however deep. */
function packagesPulledIn(entry: string): Set<string> {
  const packages = new Set<string>();
  const seen = new Set<string>();
  const visit = (file: string) => {
    if (seen.has(file)) return;
    seen.add(file);
    for (const { fileName } of importsOf(file)) {
      if (!fileName.startsWith(".")) packages.add(fileName);
      else visit(resolveImport(file, fileName) ?? `unresolved ${fileName}`);
    }
  };
  visit(resolveImport(path.join(WEB_DIR, "shell", "x"), `./${entry}`)!);
  return packages;
}

/**
 * The circles among the modules of the page's layers, tests left out: each
 * as the modules that reach one another, relative to the page's folder.
 */
function importCircles(): string[][] {
  const isModule = (file: string) => /\.tsx?$/.test(file) && !/\.test\.tsx?$/.test(file);
  const modules = Object.keys(LAYERS).flatMap((layer) =>
    readdirSync(path.join(WEB_DIR, layer), { recursive: true, encoding: "utf8" })
      .map((name) => path.join(WEB_DIR, layer, name))
      .filter(isModule),
  );
  const edges = new Map(
    modules.map((file) => [
      file,
      importsOf(file)
        .filter(({ fileName }) => fileName.startsWith("."))
        .map(({ fileName }) => resolveImport(file, fileName))
        .filter((target): target is string => target !== null && isModule(target)),
    ]),
  );
  // Tarjan's strongly connected components: a component of more than one
  // module, or a module that imports itself, is a circle.
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const circles: string[][] = [];
  const connect = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const next of edges.get(file) ?? []) {
      if (!index.has(next)) {
        connect(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const component: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      component.push(path.relative(WEB_DIR, member));
    } while (member !== file);
    if (component.length > 1 || edges.get(file)?.includes(file)) circles.push(component.sort());
  };
  for (const file of modules) if (!index.has(file)) connect(file);
  return circles;
}

describe("the shell's modules for the engine and the audio pipeline", () => {
  const plain = Object.keys(SHELL_PUBLIC).filter((name) => SHELL_PUBLIC[name] === "plain");

  it.each(plain)("shell/%s pulls in no React and no DOM package, however deep", (name) => {
    const pulled = [...packagesPulledIn(name)];
    expect(pulled.filter((p) => REACT_OR_DOM_PACKAGE.test(p))).toEqual([]);
  });

  it("the walk does see React behind the screens' entry of the translations", () => {
    expect(packagesPulledIn("i18n")).toContain("react");
    expect(plain).toContain("i18n/translate");
  });
});

describe("the hooks rules", () => {
  it("refuse an effect whose listener reads a value it does not depend on", async () => {
    const code = `import { useEffect } from "react";
export function Hotkeys({ onAnswer, busy }: { onAnswer: () => void; busy: boolean }) {
  useEffect(() => {
    const listener = () => { if (!busy) onAnswer(); };
    window.addEventListener("keydown", listener);
    return () => window.removeEventListener("keydown", listener);
  }, [onAnswer]);
  return null;
}
`;
    expect(await lint("overlay/Hotkeys.tsx", code)).toEqual([
      expect.stringMatching(/^react-hooks\/exhaustive-deps: .*missing dependency: 'busy'/),
    ]);
  });

  it("refuse a hook called conditionally", async () => {
    const code = `import { useState } from "react";
export function Panel({ open }: { open: boolean }) {
  if (!open) return null;
  const [text] = useState("");
  return <p>{text}</p>;
}
`;
    expect(await lint("dashboard/Panel.tsx", code)).toEqual([expect.stringMatching(/^react-hooks\/rules-of-hooks: /)]);
  });
});
