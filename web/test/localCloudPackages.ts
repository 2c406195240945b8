/**
 * Installs the local cloud's npm packages once before any test file starts
 * it, so `npm test` here works on a fresh clone on its own. The test files
 * run in parallel; installing here, before them, keeps them from racing.
 */
import { execFileSync } from "node:child_process";
import { existsSync, statSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const localcloud = resolve(dirname(fileURLToPath(import.meta.url)), "../../localcloud");

function installed(): boolean {
  const marker = resolve(localcloud, "node_modules/.package-lock.json");
  return existsSync(marker) && statSync(marker).mtimeMs >= statSync(resolve(localcloud, "package-lock.json")).mtimeMs;
}

export default function setup(): void {
  if (installed()) return;
  process.stderr.write("installing the local cloud's packages (npm ci in localcloud)\n");
  execFileSync("npm", ["ci", "--no-audit", "--no-fund", "--loglevel=error"], {
    cwd: localcloud,
    stdio: ["ignore", "inherit", "inherit"],
  });
}
