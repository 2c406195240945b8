/**
 * The local cloud for tests that run the page's real cloud code: started as
 * a child process on free ports, reached through its admin surface, stopped
 * by its pid. `useLocalCloudSettings` points the build settings at it, so a
 * module that reads them (the cloud module) must be imported afterwards.
 */
import { spawn, type ChildProcess } from "node:child_process";
import path from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { vi } from "vitest";

const START_SCRIPT = fileURLToPath(new URL("../../scripts/localcloud", import.meta.url));

/** The local cloud's start-up line: the address of each surface. */
export interface LocalCloudInfo {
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
  admin<T = unknown>(method: string, route: string, body?: unknown): Promise<T>;
  stop(): Promise<void>;
}

function firstLine(child: ChildProcess): Promise<string> {
  return new Promise((resolve, reject) => {
    let stderr = "";
    child.stderr?.on("data", (chunk) => (stderr += chunk));
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", (line) => resolve(line));
    child.once("exit", (code) => reject(new Error(`the local cloud ended (${code}) before it started:\n${stderr}`)));
    child.once("error", reject);
  });
}

export async function startLocalCloud(): Promise<LocalCloud> {
  const child = spawn(START_SCRIPT, ["--port-http", "0", "--port-https", "0"], {
    cwd: path.dirname(START_SCRIPT),
    stdio: ["ignore", "pipe", "pipe"],
  });
  let info: LocalCloudInfo;
  try {
    info = JSON.parse(await firstLine(child)) as LocalCloudInfo;
  } catch (error) {
    child.kill("SIGTERM");
    throw error;
  }
  const exited = new Promise<void>((resolve) => {
    if (child.exitCode !== null) resolve();
    else child.once("exit", () => resolve());
  });
  return {
    info,
    async admin<T>(method: string, route: string, body?: unknown): Promise<T> {
      const res = await fetch(`${info.admin}${route}`, {
        method,
        headers: body === undefined ? {} : { "Content-Type": "application/json" },
        body: body === undefined ? undefined : JSON.stringify(body),
      });
      const text = await res.text();
      if (!res.ok) throw new Error(`admin ${method} ${route}: ${res.status} ${text}`);
      return (text ? JSON.parse(text) : null) as T;
    },
    async stop() {
      if (child.exitCode !== null) return;
      child.kill("SIGTERM");
      // A server that does not end on request is ended by force, never left behind.
      const force = setTimeout(() => child.kill("SIGKILL"), 5_000);
      await exited;
      clearTimeout(force);
    },
  };
}

/** The build settings of a page built against `info` (as ./scripts/run builds it). */
export function useLocalCloudSettings(info: LocalCloudInfo): void {
  vi.stubEnv(
    "VITE_FIREBASE_CONFIG",
    JSON.stringify({
      apiKey: info.apiKey,
      authDomain: `${info.projectId}.firebaseapp.com`,
      projectId: info.projectId,
      appId: `1:000000000000:web:${info.projectId}`,
    }),
  );
  vi.stubEnv("VITE_AUTH_EMULATOR_URL", info.auth);
  vi.stubEnv("VITE_FIRESTORE_EMULATOR", `${info.firestore.host}:${info.firestore.port}`);
  vi.stubEnv("VITE_API_BASE", info.api);
}
