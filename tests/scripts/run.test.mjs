// ./scripts/run as a new user meets it: its help, a taken port, the local
// cloud's data kept across runs and emptied on request, and nothing left
// running once it is stopped. Every run gets free ports and temporary data
// and state folders, never the user's own, and no display or session bus of
// the test run, so it starts (and must stop) its own.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { randomUUID } from "node:crypto";
import net from "node:net";

const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
const RUN = join(ROOT, "scripts/run");
const PROGRAM = join(ROOT, "build/src/app/quorix-desktop");
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function listenOn(port) {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => resolve(server));
  });
}
async function freePort() {
  const server = await listenOn(0);
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

// The environment of a new user's terminal without a desktop: no display,
// no session bus, no cloud settings of the test run.
async function userEnv(home, mark) {
  const env = { ...process.env };
  for (const name of Object.keys(env)) {
    if (
      /^(VITE_|QUORIX_)/.test(name) ||
      ["DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "PULSE_SERVER"].includes(name)
    )
      delete env[name];
  }
  return {
    ...env,
    XDG_DATA_HOME: join(home, "data"),
    XDG_STATE_HOME: join(home, "state"),
    LOCALCLOUD_HTTP_PORT: String(await freePort()),
    LOCALCLOUD_HTTPS_PORT: String(await freePort()),
    QUORIX_RUN_TEST_MARK: mark,
  };
}

// In a process group of its own, as a terminal's foreground job.
function start(args, env) {
  const child = spawn(RUN, args, { env, stdio: ["ignore", "pipe", "pipe"], detached: true });
  const run = { child, out: "", err: "" };
  child.stdout.on("data", (d) => {
    run.out += d;
  });
  child.stderr.on("data", (d) => {
    run.err += d;
  });
  run.exited = new Promise((r) => child.once("exit", (code, signal) => r({ code, signal })));
  return run;
}

// The processes that carry the test's mark in their environment: everything
// the run started, however it was started.
function marked(mark) {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const env = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
      if (!env.includes(`QUORIX_RUN_TEST_MARK=${mark}`)) continue;
      const cmdline = readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").join(" ").trim();
      found.push({ pid: Number(entry), cmdline });
    } catch {
      /* gone meanwhile, or a zombie */
    }
  }
  return found;
}

async function waitFor(what, fn, run, timeoutMs) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = await fn();
    if (value) return value;
    if (run.child.exitCode !== null || run.child.signalCode !== null) {
      throw new Error(`scripts/run ended before ${what}:\n${run.err.slice(-3000)}`);
    }
    await sleep(250);
  }
  throw new Error(`no ${what} within ${timeoutMs / 1000} s:\n${run.err.slice(-3000)}`);
}

function cloudInfo(env) {
  const file = join(env.XDG_STATE_HOME, "quorix-localcloud/out.jsonl");
  const line = existsSync(file) ? readFileSync(file, "utf8").split("\n")[0] : "";
  return line ? JSON.parse(line) : null;
}

async function emails(info) {
  const res = await fetch(`${info.admin}/accounts`);
  return (await res.json()).accounts.map((a) => a.email).sort();
}

// Builds (the first run of a test run builds the program against this run's
// local cloud; a loaded machine takes minutes), waits for the program, lets
// `during` use the local cloud, then stops the run, with SIGTERM to the script
// or with Ctrl+C (SIGINT to its whole process group, as a terminal sends it),
// and checks that nothing it started is left.
const STOPS = {
  SIGTERM: { send: (child) => child.kill("SIGTERM"), code: 143 },
  "Ctrl+C": { send: (child) => process.kill(-child.pid, "SIGINT"), code: 130 },
};
async function runUntilStopped(args, env, mark, during, stop = "SIGTERM") {
  const run = start(args, env);
  try {
    const info = await waitFor("local cloud", () => cloudInfo(env), run, 600_000);
    await waitFor("program", () => marked(mark).some((p) => p.cmdline.startsWith(PROGRAM)), run, 1_200_000);
    // The program's session bus services (the accessibility bus) start with its window.
    await waitFor(
      "accessibility bus",
      () => marked(mark).some((p) => /at-spi-bus-launcher/.test(p.cmdline)),
      run,
      60_000,
    );
    const result = await during(info);
    STOPS[stop].send(run.child);
    const { code } = await run.exited;
    assert.equal(code, STOPS[stop].code, `scripts/run's exit after ${stop}:\n${run.err.slice(-2000)}`);
    assert.deepEqual(
      marked(mark).map((p) => p.cmdline),
      [],
      `processes left after ${stop}`,
    );
    return result;
  } finally {
    try {
      process.kill(-run.child.pid, "SIGKILL");
    } catch {
      /* gone */
    }
    for (const p of marked(mark)) {
      try {
        process.kill(p.pid, "SIGKILL");
      } catch {
        /* gone */
      }
    }
  }
}

test("--help prints the options and settings and starts nothing", async () => {
  const home = mkdtempSync(join(tmpdir(), "quorix-run-"));
  try {
    const env = await userEnv(home, randomUUID());
    const run = start(["--help"], env);
    assert.deepEqual(await run.exited, { code: 0, signal: null });
    for (const text of [
      "usage: ./scripts/run",
      "--reset-local-cloud",
      "LOCALCLOUD_HTTP_PORT",
      "LOCALCLOUD_HTTPS_PORT",
      `(now ${env.LOCALCLOUD_HTTP_PORT})`,
      join(env.XDG_DATA_HOME, "quorix-localcloud"),
      "demo@quorix.test",
    ]) {
      assert.ok(run.out.includes(text), `the help mentions ${text}:\n${run.out}`);
    }
    assert.equal(run.err, "", "nothing installed or built");
    assert.deepEqual(readdirSync(home), [], "no folder made");
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("a taken port stops the run before it builds, with one line naming the port and its setting", async () => {
  const home = mkdtempSync(join(tmpdir(), "quorix-run-"));
  const env = await userEnv(home, randomUUID());
  try {
    for (const setting of ["LOCALCLOUD_HTTP_PORT", "LOCALCLOUD_HTTPS_PORT"]) {
      const holder = await listenOn(Number(env[setting]));
      try {
        const run = start([], env);
        const { code } = await run.exited;
        assert.equal(code, 1);
        assert.equal(
          run.err,
          `scripts/run: port ${env[setting]} on 127.0.0.1 is in use; choose another with ${setting}=PORT\n`,
        );
        assert.equal(existsSync(join(home, "state")), false, "no local cloud started");
      } finally {
        await new Promise((r) => holder.close(r));
      }
    }
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});

test("accounts outlive a stop, --reset-local-cloud empties them, and SIGTERM or Ctrl+C leaves no process behind", async () => {
  const home = mkdtempSync(join(tmpdir(), "quorix-run-"));
  const mark = randomUUID();
  const env = await userEnv(home, mark);
  try {
    await runUntilStopped([], env, mark, async (info) => {
      assert.deepEqual(await emails(info), ["demo@quorix.test"], "a new data folder holds the demo account");
      const res = await fetch(`${info.auth}/identitytoolkit.googleapis.com/v1/accounts:signUp?key=${info.apiKey}`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ email: "new-user@quorix.test", password: "new-password", returnSecureToken: true }),
      });
      assert.equal(res.status, 200);
    });
    await runUntilStopped([], env, mark, async (info) => {
      assert.deepEqual(
        await emails(info),
        ["demo@quorix.test", "new-user@quorix.test"],
        "the account made in the first run",
      );
    });
    await runUntilStopped(
      ["--reset-local-cloud"],
      env,
      mark,
      async (info) => {
        assert.deepEqual(await emails(info), ["demo@quorix.test"], "after a reset only the demo account");
      },
      "Ctrl+C",
    );
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
});
