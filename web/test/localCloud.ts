/**
 * Starts the local cloud (../localcloud) as a child process on free ports for
 * one test file, points the page's build settings at it, and drives its
 * admin surface. The real SDK and the real API client then talk to it over
 * HTTP; nothing of ours is faked.
 *
 * Each test file gets its own server, so scripted faults of one file never
 * reach another file's requests.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { fileURLToPath } from "node:url";
import { vi } from "vitest";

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

/**
 * Sets the build settings that point the page's cloud module at this local
 * cloud. Call it before the first (dynamic) import of `shell/cloud`, which
 * reads them once when it loads.
 */
export function useLocalCloudSettings(info: LocalCloudInfo): void {
  vi.stubEnv(
    "VITE_FIREBASE_CONFIG",
    JSON.stringify({
      apiKey: info.apiKey,
      authDomain: `${info.projectId}.firebaseapp.com`,
      projectId: info.projectId,
      appId: "1:000000000000:web:0000000000000000",
    }),
  );
  vi.stubEnv("VITE_AUTH_EMULATOR_URL", info.auth);
  vi.stubEnv("VITE_FIRESTORE_EMULATOR", `${info.firestore.host}:${info.firestore.port}`);
  vi.stubEnv("VITE_API_BASE", info.api);
}

let accountSerial = 0;

/** A fresh e-mail address for a test account. */
export function testEmail(label: string): string {
  accountSerial += 1;
  return `${label}-${process.pid}-${accountSerial}@example.test`;
}

/** A seeded account, as the local cloud's seed format has it (password set here). */
export interface SeedAccount {
  uid?: string;
  docs?: unknown[];
}

/**
 * Starts a local cloud for this test file, points the page's settings at it,
 * seeds one account (plus any `documents`) and signs it in through the
 * page's cloud module. Returns the cloud and the account's e-mail address.
 */
export async function startSignedInCloud(
  label: string,
  account: SeedAccount,
  documents: Record<string, unknown> = {},
): Promise<{ cloud: LocalCloud; email: string }> {
  const cloud = await startLocalCloud();
  useLocalCloudSettings(cloud.info);
  const email = testEmail(label);
  await cloud.admin("POST", "/seed", { accounts: [{ ...account, email, password: "secret-password" }], documents });
  const shellCloud = await import("../shell/cloud");
  await shellCloud.signInWithPassword(email, "secret-password");
  return { cloud, email };
}
