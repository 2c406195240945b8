// @vitest-environment node
// Every folder of the page is type-checked, linted and searched for tests: a
// file in a folder that a list forgot would otherwise pass silently.
import { readFileSync } from "node:fs";
import path from "node:path";
import { ESLint } from "eslint";
import { glob } from "tinyglobby";
import ts from "typescript";
import { describe, expect, it } from "vitest";
import viteConfig from "../vite.config.ts";
import { WEB_DIR } from "./boundaries.js";

const NOT_SOURCE = ["node_modules/**", "dist/**"];
const onDisk = (patterns: string[]) => glob(patterns, { cwd: WEB_DIR, ignore: NOT_SOURCE });

// Reading the whole tree is slow on a busy machine; nothing here waits on time.
describe("every source folder of the page is covered", { timeout: 60_000 }, () => {
  it("by the type check", async () => {
    const { config } = ts.readConfigFile(path.join(WEB_DIR, "tsconfig.json"), (file) => readFileSync(file, "utf8"));
    const checked = new Set(
      ts.parseJsonConfigFileContent(config, ts.sys, WEB_DIR).fileNames.map((f) => path.relative(WEB_DIR, f)),
    );
    const sources = await onDisk(["**/*.{ts,tsx,mts}"]);
    expect(sources).toContain("tooling/coverage.test.ts");
    expect(sources.filter((f) => !checked.has(f))).toEqual([]);
  });

  it("by the unit-test run", async () => {
    const config = typeof viteConfig === "function" ? await viteConfig({ mode: "test", command: "serve" }) : viteConfig;
    const { include = [], exclude = [] } = config.test ?? {};
    const collected = new Set(await glob(include, { cwd: WEB_DIR, ignore: exclude }));
    const tests = await onDisk(["**/*.test.{ts,tsx,mts}"]);
    expect(tests.filter((f) => !collected.has(f))).toEqual([]);
    expect([...collected].filter((f) => f.startsWith("dist/") || f.includes("node_modules/"))).toEqual([]);
  });

  it("by the lint", async () => {
    const eslint = new ESLint({ cwd: WEB_DIR });
    const sources = await onDisk(["**/*.{ts,tsx,mts,js,mjs}"]);
    const unlinted: string[] = [];
    for (const file of sources) {
      const config = await eslint.calculateConfigForFile(path.join(WEB_DIR, file));
      if ((await eslint.isPathIgnored(path.join(WEB_DIR, file))) || !config?.rules?.["quorix/layers"])
        unlinted.push(file);
    }
    expect(unlinted).toEqual([]);
  });
});
