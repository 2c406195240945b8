// End-to-end: the built page in Debian's Chromium against a running local
// cloud. It builds and starts nothing itself; it needs
//   QUORIX_E2E_WEB_URL    the built dist served over http on 127.0.0.1
//                         (built with the local cloud's settings), and
//   QUORIX_E2E_ADMIN_URL  the local cloud's admin address (".../__admin").
// e2e/run-local.sh does all of that for a local run.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";

const WEB_URL = process.env.QUORIX_E2E_WEB_URL;
const ADMIN_URL = process.env.QUORIX_E2E_ADMIN_URL?.replace(/\/+$/, "");
const CHROMIUM = process.env.QUORIX_E2E_CHROMIUM ?? "/usr/bin/chromium";
const TIMEOUT = 20_000;

const CREATE_SESSION = "[data-screen=create-session]";
const AUTH = ".auth-screen";

function isLocal(url) {
  const { protocol, hostname } = new URL(url);
  return (protocol === "http:" || protocol === "https:") && (hostname === "127.0.0.1" || hostname === "localhost");
}

async function admin(method, path, body) {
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
async function eventually(probe, what) {
  const deadline = Date.now() + TIMEOUT;
  for (;;) {
    const value = await probe();
    if (value !== undefined) return value;
    assert.ok(Date.now() < deadline, `timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}

async function findDocument(path) {
  const res = await fetch(`${ADMIN_URL}/documents?path=${encodeURIComponent(path)}`);
  if (res.status === 404) return undefined;
  assert.ok(res.ok, `admin documents ${path}: ${res.status}`);
  return (await res.json()).document;
}

/** One run of "the program": a browser with its own profile folder. */
class Program {
  constructor(profileDir) {
    this.profileDir = profileDir;
    this.pageErrors = [];
  }

  async start() {
    this.context = await chromium.launchPersistentContext(this.profileDir, {
      executablePath: CHROMIUM,
      headless: true,
      args: [
        "--headless",
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
      ],
      viewport: { width: 420, height: 640 },
      locale: "en-US",
    });
    // Nothing leaves this machine: the font service and analytics stay unreachable.
    await this.context.route("**/*", (route) =>
      isLocal(route.request().url()) ? route.continue() : route.abort("internetdisconnected"),
    );
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    this.page.setDefaultTimeout(TIMEOUT);
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    await this.page.goto(WEB_URL);
    return this.page;
  }

  async stop() {
    await this.context?.close();
    this.context = undefined;
  }
}

async function newProfile() {
  return mkdtemp(join(tmpdir(), "quorix-web-e2e-profile-"));
}

describe("sign-in against the local cloud", { concurrency: false }, () => {
  const email = `e2e-${Date.now()}-${process.pid}@example.com`;
  const password = "correct horse 1";
  const profiles = [];
  let program;

  before(async () => {
    assert.ok(WEB_URL, "QUORIX_E2E_WEB_URL must name the served page");
    assert.ok(ADMIN_URL, "QUORIX_E2E_ADMIN_URL must name the local cloud's admin address");
    await admin("GET", "");
    profiles.push(await newProfile());
    program = new Program(profiles[0]);
  });

  after(async () => {
    await program?.stop();
    for (const dir of profiles) await rm(dir, { recursive: true, force: true });
  });

  it("a new user signs up with e-mail and reaches the create-session screen", async () => {
    const page = await program.start();
    await page.locator(AUTH).waitFor();
    await page.getByRole("tab", { name: "Sign up" }).click();
    await page.getByLabel("Name").fill("E2E Tester");
    await page.locator("input[type=email]").fill(email);
    await page.locator("input[type=password]").fill(password);
    await page.getByRole("button", { name: "Create account" }).click();
    await page.locator(CREATE_SESSION).waitFor();
    assert.match(await page.locator(CREATE_SESSION).innerText(), new RegExp(email.replace(/[.+]/g, "\\$&")));

    const { accounts } = await admin("GET", "/accounts");
    const account = accounts.find((a) => a.email === email);
    assert.ok(account, "the account exists in the local cloud");
    const profile = await eventually(() => findDocument(`users/${account.uid}`), "the profile document");
    assert.equal(profile.data.email, email);
    assert.deepEqual(profile.data.providers, ["password"]);
    assert.equal(profile.data.firstPlatform, profile.data.lastPlatform);
    assert.ok(profile.data.createdAt, "the first write records the creation time");
    assert.deepEqual(program.pageErrors, []);
  });

  it("after a restart the account is still signed in", async () => {
    await program.stop();
    const page = await program.start();
    await page.locator(CREATE_SESSION).waitFor();
    assert.equal(await page.locator(AUTH).count(), 0);
    assert.deepEqual(program.pageErrors, []);
  });

  it('a wrong password shows "Wrong email or password."', async () => {
    profiles.push(await newProfile());
    const other = new Program(profiles.at(-1));
    try {
      const page = await other.start();
      await page.locator(AUTH).waitFor();
      await page.locator("input[type=email]").fill(email);
      await page.locator("input[type=password]").fill("not the password");
      await page.getByRole("button", { name: "Sign in", exact: true }).click();
      const alert = page.getByRole("alert");
      await alert.waitFor();
      assert.equal((await alert.innerText()).trim(), "Wrong email or password.");
      assert.equal(await page.locator(CREATE_SESSION).count(), 0);
    } finally {
      await other.stop();
    }
  });

  it('a stored preference of "de" switches to German, and the next start begins in German', async () => {
    const { accounts } = await admin("GET", "/accounts");
    const { uid } = accounts.find((a) => a.email === email);
    await admin("POST", "/seed", { documents: { [`users/${uid}/prefs/web`]: { language: "de" } } });

    await program.stop();
    let page = await program.start();
    await page.getByRole("heading", { name: "Sitzung erstellen" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("app_language_code_v1")), "de");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "de");

    // Signed out, the next start still begins in German, before any sign-in.
    await page.getByRole("button", { name: "Abmelden" }).click();
    await page.locator(AUTH).waitFor();
    await program.stop();
    page = await program.start();
    await page.locator(AUTH).waitFor();
    assert.equal(await page.getByRole("heading").first().innerText(), "Anmelden");
    assert.equal(await page.getByRole("tab", { name: "Registrieren" }).count(), 1);
    assert.deepEqual(program.pageErrors, []);
  });
});
