// scripts/localcloud as ./scripts/run and other folders' tests start it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, existsSync, statSync, readdirSync, writeFileSync } from "node:fs";
import net from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { signInWithEmailAndPassword } from "firebase/auth";
import { doc, getDoc, setDoc } from "firebase/firestore/lite";
import { admin, restSignUp, sdkApp } from "./helpers.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..", "..");
const script = path.join(root, "scripts", "localcloud");
const demoSeed = path.join(root, "localcloud", "seed", "demo.json");

function start(args, env = {}) {
  const child = spawn(script, args, { stdio: ["ignore", "pipe", "pipe"], env: { ...process.env, ...env } });
  let stderr = "";
  child.stderr.on("data", (d) => {
    stderr += d;
  });
  const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve({ code, signal, stderr })));
  const firstLine = new Promise((resolve, reject) => {
    let out = "";
    child.stdout.on("data", (d) => {
      out += d;
      const nl = out.indexOf("\n");
      if (nl >= 0) resolve(JSON.parse(out.slice(0, nl)));
    });
    exited.then(({ code }) => reject(new Error(`exited with ${code} before printing: ${stderr}`)));
  });
  return { child, firstLine, exited };
}

test("prints the addresses as its first line, serves the seed, and stops cleanly on SIGTERM", async () => {
  const stateDir = mkdtempSync(path.join(os.tmpdir(), "localcloud-cli-"));
  try {
    const first = start(["--seed", demoSeed, "--port-http", "0", "--port-https", "0", "--state-dir", stateDir]);
    const info = await first.firstLine;
    for (const key of [
      "http",
      "auth",
      "api",
      "oauth",
      "oauthClientId",
      "projectId",
      "apiKey",
      "updates",
      "updatesCaFile",
      "updatesPubkey",
      "admin",
    ]) {
      assert.ok(info[key], key);
    }
    assert.match(info.http, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(info.auth, info.http);
    assert.deepEqual(info.firestore, { host: "127.0.0.1", port: Number(new URL(info.http).port) });
    assert.equal(info.api, `${info.http}/api`);
    assert.equal(info.admin, `${info.http}/__admin`);
    assert.match(info.updates, /^https:\/\/127\.0\.0\.1:\d+\/downloads\/latest\.json$/);
    assert.equal(path.dirname(info.updatesCaFile), stateDir);
    assert.equal(
      statSync(path.join(stateDir, "minisign.key")).mode & 0o077,
      0,
      "secret key readable by its owner only",
    );

    const signIn = await fetch(
      `${info.auth}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${info.apiKey}`,
      {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "demo@quorix.test", password: "demo-password", returnSecureToken: true }),
      },
    );
    assert.equal(signIn.status, 200);
    assert.equal((await signIn.json()).localId, "demo-user");

    first.child.kill("SIGTERM");
    assert.deepEqual(await first.exited.then(({ code, signal }) => ({ code, signal })), { code: 0, signal: null });

    // The same state directory keeps the same keys.
    const second = start(["--port-http", "0", "--port-https", "0", "--state-dir", stateDir]);
    const again = await second.firstLine;
    assert.equal(again.updatesPubkey, info.updatesPubkey);
    second.child.kill("SIGINT");
    assert.equal((await second.exited).code, 0);
    assert.ok(existsSync(path.join(stateDir, "ca.pem")));
  } finally {
    rmSync(stateDir, { recursive: true, force: true });
  }
});

test("a temporary state directory goes away on stop; bad arguments are refused", async () => {
  const run = start(["--port-http", "0", "--port-https", "0"]);
  const info = await run.firstLine;
  assert.ok(existsSync(info.stateDir));
  run.child.kill("SIGTERM");
  assert.equal((await run.exited).code, 0);
  assert.equal(existsSync(info.stateDir), false);

  const tmp = mkdtempSync(path.join(os.tmpdir(), "localcloud-tmp-"));
  try {
    for (const args of [
      ["--port-http", "eighty"],
      ["--nonsense"],
      ["--seed", "/nonexistent/seed.json", "--port-http", "0", "--port-https", "0"],
    ]) {
      const bad = start(args, { TMPDIR: tmp });
      bad.firstLine.catch(() => {});
      const { code, stderr } = await bad.exited;
      assert.notEqual(code, 0, args.join(" "));
      assert.match(stderr, /localcloud:/);
      assert.deepEqual(readdirSync(tmp), [], "a failed start leaves no state directory behind");
    }
    // A port in use is named, with the option that chose it.
    const holder = net.createServer();
    await new Promise((resolve) => holder.listen(0, "127.0.0.1", resolve));
    const taken = holder.address().port;
    try {
      const busy = start(["--port-http", "0", "--port-https", String(taken)], { TMPDIR: tmp });
      busy.firstLine.catch(() => {});
      const { code, stderr } = await busy.exited;
      assert.equal(code, 1);
      assert.match(
        stderr,
        new RegExp(`^localcloud: cannot start: port ${taken} on 127\\.0\\.0\\.1 is in use \\(--port-https\\)$`, "m"),
      );
      assert.deepEqual(readdirSync(tmp), []);
    } finally {
      holder.close();
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
});

test("a data folder keeps accounts, sign-ins and documents across a kill; the seed fills only an empty one", async () => {
  const dataDir = mkdtempSync(path.join(os.tmpdir(), "localcloud-data-"));
  const args = [
    "--seed",
    demoSeed,
    "--port-http",
    "0",
    "--port-https",
    "0",
    "--state-dir",
    path.join(dataDir, "state"),
    "--data-dir",
    dataDir,
  ];
  try {
    const first = start(args);
    const info = await first.firstLine;
    const { uid, refreshToken } = await restSignUp(info, "kept@quorix.test", "kept-password");
    const sdk = sdkApp(info);
    await signInWithEmailAndPassword(sdk.auth, "kept@quorix.test", "kept-password");
    await setDoc(doc(sdk.db, `users/${uid}/sessions/s1`), { title: "Kept session" });
    await sdk.close();
    // Killed without a chance to clean up: every answered change is on disk already.
    first.child.kill("SIGKILL");
    await first.exited;

    const second = start(args);
    const again = await second.firstLine;
    const emails = (await admin(again, "GET", "/accounts")).accounts.map((a) => a.email).sort();
    assert.deepEqual(emails, ["demo@quorix.test", "kept@quorix.test"]);
    const refreshed = await fetch(`${again.auth}/securetoken.googleapis.com/v1/token?key=${again.apiKey}`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({ grant_type: "refresh_token", refresh_token: refreshToken }),
    });
    assert.equal(refreshed.status, 200, "a sign-in kept by the program still refreshes");
    const sdk2 = sdkApp(again);
    await signInWithEmailAndPassword(sdk2.auth, "kept@quorix.test", "kept-password");
    assert.deepEqual((await getDoc(doc(sdk2.db, `users/${uid}/sessions/s1`))).data(), { title: "Kept session" });
    await sdk2.close();
    second.child.kill("SIGTERM");
    assert.equal((await second.exited).code, 0);

    // A data file cut short is reported, never taken for an empty cloud.
    writeFileSync(path.join(dataDir, "localcloud-data.json"), '{"format":1,"accounts":[');
    const broken = start(args);
    broken.firstLine.catch(() => {});
    const { code, stderr } = await broken.exited;
    assert.equal(code, 1);
    assert.match(stderr, /localcloud-data\.json is not readable JSON/);
  } finally {
    rmSync(dataDir, { recursive: true, force: true });
  }
});
