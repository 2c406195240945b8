/**
 * Starts the local cloud (../localcloud) as a child process on free ports and
 * drives its admin surface. Used by tests and benchmarks alike, so nothing
 * here depends on the test runner.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export interface LocalCloudInfo {
  http: string;
  auth: string;
  firestore: { host: string; port: number };
  api: string;
  admin: string;
  projectId: string;
  apiKey: string;
}

export interface LocalCloud {
  info: LocalCloudInfo;
  admin<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T>;
  stop(): Promise<void>;
}

// Resolved by hand: in tests of the page (jsdom) the bundler rewrites
// `new URL(…, import.meta.url)` into an address of its dev server.
const MAIN = resolve(dirname(fileURLToPath(import.meta.url)), "../../localcloud/src/main.js");

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    const onData = (data: Buffer) => {
      out += data.toString("utf8");
      const newline = out.indexOf("\n");
      if (newline >= 0) {
        child.stdout!.off("data", onData);
        resolve(out.slice(0, newline));
      }
    };
    child.stdout!.on("data", onData);
    child.stderr!.on("data", (data: Buffer) => (err += data.toString("utf8")));
    child.once("exit", (code) => reject(new Error(`local cloud exited with ${code}: ${err}`)));
  });
}

export async function startLocalCloud(): Promise<LocalCloud> {
  const child = spawn(process.execPath, [MAIN, "--port-http", "0", "--port-https", "0"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const info = JSON.parse(await firstLine(child)) as LocalCloudInfo;
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  return {
    info,
    async admin<T>(method: string, path: string, body?: unknown): Promise<T> {
      const res = await fetch(`${info.admin}${path}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const json = (await res.json()) as T;
      if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${JSON.stringify(json)}`);
      return json;
    },
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      await exited;
    },
  };
}

