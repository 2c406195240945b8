/**
 * Starts the local cloud (../localcloud) as a child process on free ports and
 * drives its admin surface. Used by tests and benchmarks alike, so nothing
 * here depends on the test runner. The server is stopped by its pid; one that
 * does not end on request is ended by force, never left behind.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

/** The local cloud's start-up line: the address of each surface. */
export interface LocalCloudInfo {
  http: string;
  auth: string;
  firestore: { host: string; port: number };
  api: string;
  admin: string;
  oauth: string;
  oauthClientId: string;
  projectId: string;
  apiKey: string;
}

export interface LocalCloud {
  info: LocalCloudInfo;
  /** Calls the admin surface; fails on an answer that is not 2xx. */
  admin<T = Record<string, unknown>>(method: string, path: string, body?: unknown): Promise<T>;
  /** A stored document as plain JSON (timestamps as RFC 3339 text), or null when there is none. */
  document(path: string): Promise<Record<string, unknown> | null>;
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
    child.once("exit", (code) => reject(new Error(`the local cloud ended (${code}) before it started:\n${err}`)));
    child.once("error", reject);
  });
}

export async function startLocalCloud(): Promise<LocalCloud> {
  const child = spawn(process.execPath, [MAIN, "--port-http", "0", "--port-https", "0"], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  const exited = new Promise<void>((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once("exit", () => resolve());
  });
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    child.kill("SIGTERM");
    const force = setTimeout(() => child.kill("SIGKILL"), 5_000);
    await exited;
    clearTimeout(force);
  };
  let info: LocalCloudInfo;
  try {
    info = JSON.parse(await firstLine(child)) as LocalCloudInfo;
  } catch (error) {
    await stop();
    throw error;
  }
  async function admin<T>(method: string, path: string, body?: unknown): Promise<T> {
    const res = await fetch(`${info.admin}${path}`, {
      method,
      headers: body === undefined ? {} : { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await res.text();
    if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  }
  return {
    info,
    admin,
    async document(path) {
      const res = await fetch(`${info.admin}/documents?path=${encodeURIComponent(path)}`);
      if (res.status === 404) return null;
      if (!res.ok) throw new Error(`admin GET /documents ${path}: ${res.status} ${await res.text()}`);
      return ((await res.json()) as { document: { data: Record<string, unknown> } }).document.data;
    },
    stop,
  };
}
