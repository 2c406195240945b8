/**
 * Starts the local cloud (../localcloud) as a child process on free ports and
 * drives its admin surface. Used by tests and benchmarks alike, so nothing
 * here depends on the test runner. The server is stopped by its pid; one that
 * does not end on request is ended by force, never left behind.
 */
import { spawn, type ChildProcess } from "node:child_process";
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
  stop(): Promise<void>;
}

const MAIN = fileURLToPath(new URL("../../localcloud/src/main.js", import.meta.url));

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
  return {
    info,
    async admin<T>(method: string, path: string, body?: unknown): Promise<T> {
      const res = await fetch(`${info.admin}${path}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`admin ${method} ${path}: ${res.status} ${text}`);
      return (text ? JSON.parse(text) : null) as T;
    },
    stop,
  };
}
