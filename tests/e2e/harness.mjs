// Drives the real program under the X display of the test run through
// WebKitWebDriver (Debian's webkit2gtk-driver). The program is started by the
// driver with --automation, the only way it accepts a WebDriver session.
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, existsSync, writeFileSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve, dirname } from "node:path";
import { fileURLToPath } from "node:url";
import net from "node:net";

const here = dirname(fileURLToPath(import.meta.url));
export const ROOT = resolve(here, "../..");
export const PROGRAM = process.env.QUORIX_PROGRAM || join(ROOT, "build/src/app/quorix-desktop");

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function freePort() {
  return new Promise((res, rej) => {
    const s = net.createServer();
    s.listen(0, "127.0.0.1", () => {
      const { port } = s.address();
      s.close(() => res(port));
    });
    s.on("error", rej);
  });
}

// How long a program's page may take to load: on a busy machine a fresh web
// process takes well over the usual 20 s to start.
const PAGE_START_MS = 60000;

async function waitFor(fn, { timeout = 20000, interval = 100, what = "condition" } = {}) {
  const end = Date.now() + timeout;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(interval);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ""}`);
}

// Programs and drivers not yet stopped. A test that runs out of time never
// reaches its own clean-up, and a program left running would keep its global
// hotkeys on the display for the tests after it: whatever is left is killed
// when this test process ends.
const unstopped = new Set();
function killUnstopped() {
  for (const program of unstopped) program.kill();
}
process.on("exit", killUnstopped);
for (const signal of ["SIGINT", "SIGTERM"]) {
  process.once(signal, () => {
    killUnstopped();
    process.kill(process.pid, signal);
  });
}

// The processes running now, from /proc: id, parent's id and name.
function processes() {
  const found = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      found.push({ pid: Number(entry), ppid, name });
    } catch {
      /* gone meanwhile */
    }
  }
  return found;
}

// A process's proportional set size in bytes: its share of the memory it
// maps, shared libraries split among the processes that map them. With
// `exceptFiles`, without its share of the files it maps (libraries), from
// the same reading.
function pssOf(pid, { exceptFiles = false } = {}) {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
  const kB = (field) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB$`, "m"))[1]);
  return (kB("Pss") - (exceptFiles ? kB("Pss_File") : 0)) * 1024;
}

export class Program {
  // `rawArgs` go to the program as they are, past the driver, whose JSON
  // could not carry bytes that are not text: each is a printf(1) format.
  constructor({ args = [], rawArgs = [], env = {}, home } = {}) {
    this.args = args;
    this.rawArgs = rawArgs;
    this.env = env;
    this.dir = mkdtempSync(join(tmpdir(), "quorix-e2e-"));
    this.home = home || join(this.dir, "home");
    this.exitFile = join(this.dir, "exit-code");
    this.wrapper = join(this.dir, "program.sh");
  }

  // Starts the driver and, through a new session, the program. On failure
  // everything started is stopped again.
  async start() {
    try {
      return await this.launch();
    } catch (e) {
      await this.stop();
      throw e;
    }
  }

  async launch() {
    unstopped.add(this);
    // The wrapper records the program's exit code, which the driver does not report.
    this.pidFile = join(this.dir, "pid");
    writeFileSync(
      this.wrapper,
      `#!/bin/sh\n"${PROGRAM}" "$@"${this.rawArgs.map((a) => ` "$(printf '${a}')"`).join("")} &\n` +
        `echo $! > "${this.pidFile}"\nwait $!\necho $? > "${this.exitFile}"\n`,
    );
    chmodSync(this.wrapper, 0o755);
    this.port = await freePort();
    this.driver = spawn("WebKitWebDriver", [`--port=${this.port}`], {
      env: {
        ...process.env,
        HOME: this.home,
        XDG_DATA_HOME: join(this.home, ".local/share"),
        XDG_CACHE_HOME: join(this.home, ".cache"),
        XDG_CONFIG_HOME: join(this.home, ".config"),
        ...this.env,
      },
      stdio: ["ignore", "ignore", "pipe"],
    });
    this.driverErr = "";
    this.driver.stderr.on("data", (d) => (this.driverErr += d));
    this.base = `http://127.0.0.1:${this.port}`;
    await waitFor(() => this.http("GET", "/status").then((r) => r.value?.ready), { what: "WebKitWebDriver" });
    const res = await this.http("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          "webkitgtk:browserOptions": { binary: this.wrapper, args: ["--automation", ...this.args] },
        },
      },
    });
    if (!res.value?.sessionId) throw new Error(`no session: ${JSON.stringify(res)} ${this.driverErr}`);
    this.session = res.value.sessionId;
    await this.cmd("POST", "/timeouts", { script: 30000, pageLoad: 30000, implicit: 0 });
    await waitFor(
      () => this.execute('return document.readyState === "complete" && !!document.getElementById("root")'),
      { what: "the page", timeout: PAGE_START_MS },
    );
    return this;
  }

  // Ends the driver's session and opens another on the same, still running
  // program through its inspector server (the driver drops a session whose
  // page has crashed).
  async reattach() {
    const environ = readFileSync(`/proc/${this.pid()}/environ`, "utf8").split("\0");
    const target = environ.find((e) => e.startsWith("WEBKIT_INSPECTOR_SERVER=")).split("=")[1];
    await this.http("DELETE", `/session/${this.session}`).catch(() => {});
    const res = await this.http("POST", "/session", {
      capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { targetAddress: target } } },
    });
    if (!res.value?.sessionId) throw new Error(`no session: ${JSON.stringify(res)} ${this.driverErr}`);
    this.session = res.value.sessionId;
    await this.cmd("POST", "/timeouts", { script: 30000, pageLoad: 30000, implicit: 0 });
    await waitFor(
      () => this.execute('return document.readyState === "complete" && !!document.getElementById("root")'),
      { what: "the page", timeout: PAGE_START_MS },
    );
  }

  async http(method, path, body) {
    return (await this.request(method, path, body)).json;
  }

  // The driver's answer: its HTTP status and its JSON.
  async request(method, path, body) {
    const r = await fetch(this.base + path, {
      method,
      headers: body ? { "content-type": "application/json" } : {},
      body: body ? JSON.stringify(body) : undefined,
    });
    return { status: r.status, json: await r.json() };
  }

  // A command of the session. A failed one is an answer that is not 2xx
  // with an error code and a message in its value; any value of a
  // command that succeeded (a page's object with an "error" field too) is
  // given back as it is.
  async cmd(method, path, body) {
    const { status, json } = await this.request(method, `/session/${this.session}${path}`, body);
    if (status >= 200 && status < 300) return json.value;
    const { error, message } = json?.value ?? {};
    if (typeof error === "string" && typeof message === "string") throw new Error(`${error}: ${message}`);
    throw new Error(`WebDriver answered ${status}: ${JSON.stringify(json)}`);
  }

  execute(script, args = []) {
    return this.cmd("POST", "/execute/sync", { script, args });
  }

  // Calls a native command from the page; gives {ok, value} or {ok:false, reason}.
  invoke(cmd, args = {}) {
    return this.cmd("POST", "/execute/async", {
      script: `const [cmd, args, done] = arguments;
        window.webkit.messageHandlers.quorix.postMessage({cmd, args})
          .then((value) => done({ok: true, value}), (e) => done({ok: false, reason: e && e.message !== undefined ? e.message : String(e)}));`,
      args: [cmd, args],
    });
  }

  async text() {
    return this.execute("return document.body.innerText");
  }

  async waitForText(fragment, timeout = 20000) {
    return waitFor(async () => (await this.text()).includes(fragment), { timeout, what: `text "${fragment}"` });
  }

  async find(css) {
    const v = await this.cmd("POST", "/element", { using: "css selector", value: css });
    return Object.values(v)[0];
  }

  async click(css) {
    const id = await this.find(css);
    return this.cmd("POST", `/element/${id}/click`, {});
  }

  async type(css, text) {
    const id = await this.find(css);
    await this.cmd("POST", `/element/${id}/clear`, {});
    return this.cmd("POST", `/element/${id}/value`, { text });
  }

  async screenshot(file) {
    const b64 = await this.cmd("GET", "/screenshot");
    writeFileSync(file, Buffer.from(b64, "base64"));
  }

  // The program's own process id (not the driver's, nor its web processes').
  pid() {
    return Number(readFileSync(this.pidFile, "utf8"));
  }

  // The program's proportional set size in bytes.
  pss() {
    return pssOf(this.pid());
  }

  // The program's proportional set size in bytes without the files it maps:
  // its heap, stacks and shared memory, where a leak grows. Unlike pss(), it
  // does not move when other processes on the machine start or end and so
  // change how many share the libraries the program maps.
  memoryPss() {
    return pssOf(this.pid(), { exceptFiles: true });
  }

  // The proportional set size in bytes of the program and every process
  // below it (its web and network processes), each counted once.
  treePss() {
    const all = processes();
    let total = 0;
    const pending = [this.pid()];
    while (pending.length > 0) {
      const pid = pending.pop();
      try {
        total += pssOf(pid);
      } catch {
        /* gone meanwhile */
      }
      pending.push(...all.filter((child) => child.ppid === pid).map((child) => child.pid));
    }
    return total;
  }

  // The web process that renders the program's page (a child of the
  // program), or null.
  webProcess() {
    const pid = this.pid();
    return processes().find((proc) => proc.ppid === pid && proc.name.startsWith("WebKitWebProces"))?.pid ?? null;
  }

  // The program's exit code once it has ended (null while it runs).
  exitCode() {
    return existsSync(this.exitFile) ? Number(readFileSync(this.exitFile, "utf8").trim()) : null;
  }

  async waitForExit(timeout = 15000) {
    await waitFor(() => this.exitCode() !== null, { timeout, what: "the program to end" });
    return this.exitCode();
  }

  // Kills the driver and the program at once, without a word to either.
  kill() {
    if (this.driver && this.driver.exitCode === null && this.driver.signalCode === null) this.driver.kill("SIGKILL");
    this.signalProgram("SIGKILL");
  }

  // Sends `signal` to the program if it has started and not ended.
  signalProgram(signal) {
    if (!this.pidFile || !existsSync(this.pidFile) || this.exitCode() !== null) return;
    try {
      process.kill(this.pid(), signal);
    } catch {}
  }

  async stop() {
    unstopped.delete(this);
    if (this.session) {
      await this.http("DELETE", `/session/${this.session}`).catch(() => {});
      this.session = null;
    }
    if (this.driver && this.driver.exitCode === null) {
      this.driver.kill("SIGTERM");
      await new Promise((r) => this.driver.once("exit", r));
    }
    // A program whose session never came up is not the driver's to end.
    this.signalProgram("SIGTERM");
  }
}

export { waitFor };
