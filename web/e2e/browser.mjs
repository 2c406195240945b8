// Shared by the browser tests: the built page in Debian's Chromium against a
// running local cloud. They build and start nothing themselves; they need
//   QUORIX_E2E_WEB_URL    the built dist served over http on 127.0.0.1
//                         (built with the local cloud's settings), and
//   QUORIX_E2E_ADMIN_URL  the local cloud's admin address (".../__admin").
// e2e/run-local.sh does all of that for a local run, building the page with
// the same settings as ./scripts/run. Every request to a host other than this
// machine is refused and recorded: the page must make none.
import assert from "node:assert/strict";
import { mkdir, mkdtemp } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

export const WEB_URL = process.env.QUORIX_E2E_WEB_URL;
export const ADMIN_URL = process.env.QUORIX_E2E_ADMIN_URL?.replace(/\/+$/, "");
export const CHROMIUM = process.env.QUORIX_E2E_CHROMIUM ?? "/usr/bin/chromium";
/** Debian's Chromium as the tests run it: no sandbox or GPU, nothing fetched on its own. */
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--no-first-run",
];
export const TIMEOUT = 20_000;

export function isLocal(url) {
  const { protocol, hostname } = new URL(url);
  return (protocol === "http:" || protocol === "https:") && (hostname === "127.0.0.1" || hostname === "localhost");
}

export function checkSettings() {
  assert.ok(WEB_URL, "QUORIX_E2E_WEB_URL must name the served page");
  assert.ok(ADMIN_URL, "QUORIX_E2E_ADMIN_URL must name the local cloud's admin address");
}

export async function admin(method, path, body) {
  const res = await fetch(`${ADMIN_URL}${path}`, {
    method,
    headers: body ? { "Content-Type": "application/json" } : undefined,
    body: body ? JSON.stringify(body) : undefined,
  });
  const text = await res.text();
  assert.ok(res.ok, `admin ${method} ${path}: ${res.status} ${text}`);
  return text ? JSON.parse(text) : null;
}

/** Polls `probe` until it returns a value other than undefined. */
export async function eventually(probe, what) {
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    assert.ok(Date.now() < deadline, `timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

export async function findDocument(path) {
  const res = await fetch(`${ADMIN_URL}/documents?path=${encodeURIComponent(path)}`);
  if (res.status === 404) return undefined;
  assert.ok(res.ok, `admin documents ${path}: ${res.status}`);
  return (await res.json()).document;
}

export async function newProfile() {
  return mkdtemp(join(tmpdir(), "quorix-web-e2e-profile-"));
}

/**
 * Where screenshots go: QUORIX_E2E_ARTIFACTS, else a new temporary folder.
 * The caller prints it.
 */
export async function artifactsDir(name) {
  const base = process.env.QUORIX_E2E_ARTIFACTS;
  if (!base) return mkdtemp(join(tmpdir(), `quorix-web-e2e-${name}-`));
  const dir = join(base, name);
  await mkdir(dir, { recursive: true });
  return dir;
}

/**
 * The desktop shell's side of the native bridge, for a page in a plain
 * browser: records every call in `window.__bridgeCalls` and answers from
 * `window.__bridgeAnswers` (command → {value} or {error}); window and event
 * commands succeed quietly; anything else is "not found", as in the shell.
 */
function installStubBridge() {
  window.__bridgeCalls = [];
  window.__bridgeAnswers = {};
  let nextId = 1;
  const postMessage = async ({ cmd, args }) => {
    window.__bridgeCalls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
    const answer = window.__bridgeAnswers[cmd];
    if (answer) {
      if ("error" in answer) throw answer.error;
      return typeof answer.value === "function" ? answer.value(args) : answer.value;
    }
    if (cmd === "plugin:event|listen") return nextId++;
    if (cmd.startsWith("plugin:window|") || cmd.startsWith("plugin:event|")) return null;
    throw new Error(`Command ${cmd} not found`);
  };
  window.webkit = { messageHandlers: { quorix: { postMessage } } };
}

/** One run of "the program": a browser with its own profile folder. */
export class Program {
  constructor(profileDir, { stubBridge = false } = {}) {
    this.profileDir = profileDir;
    this.stubBridge = stubBridge;
    this.pageErrors = [];
    /** Requests that tried to leave this machine (refused), as {url, type}. */
    this.outside = [];
  }

  async start() {
    this.context = await chromium.launchPersistentContext(this.profileDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: ["--headless", ...CHROMIUM_ARGS],
      viewport: { width: 420, height: 640 },
      locale: "en-US",
      timezoneId: "UTC",
    });
    // Nothing leaves this machine: the font service and analytics stay unreachable.
    await this.context.route("**/*", (route) => {
      const url = route.request().url();
      if (isLocal(url)) return route.continue();
      this.outside.push({ url, type: route.request().resourceType() });
      return route.abort("internetdisconnected");
    });
    if (this.stubBridge) await this.context.addInitScript(installStubBridge);
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    this.page.setDefaultTimeout(TIMEOUT);
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    await this.page.goto(WEB_URL);
    return this.page;
  }

  /** The addresses of the refused requests to other hosts. */
  get outsideRequests() {
    return this.outside.map((request) => request.url);
  }

  /** Waits until the page has had no request under way for a while. */
  async settle() {
    await this.page.waitForLoadState("networkidle");
  }

  /** Sets the stub bridge's answer to one command ({value} or {error}). */
  async answer(cmd, answer) {
    await this.page.evaluate(([name, value]) => (window.__bridgeAnswers[name] = value), [cmd, answer]);
  }

  async stop() {
    await this.context?.close();
    this.context = undefined;
  }
}

/** A Google ID token for `email` from the local cloud's authorization endpoint. */
export async function googleIdToken(info, email) {
  await admin("POST", "/oauth", { mode: "ok", identity: { sub: `google-${email}`, email, name: "Google Tester" } });
  const url = new URL(info.oauth);
  const params = {
    client_id: info.oauthClientId,
    redirect_uri: "http://127.0.0.1:8765/",
    response_type: "id_token",
    scope: "openid email profile",
    nonce: "e2e-nonce",
    prompt: "select_account",
  };
  for (const [name, value] of Object.entries(params)) url.searchParams.set(name, value);
  const res = await fetch(url, { redirect: "manual" });
  const token = new URLSearchParams(new URL(res.headers.get("location")).hash.slice(1)).get("id_token");
  assert.ok(token, `no ID token from the authorization endpoint (${res.status})`);
  return token;
}
