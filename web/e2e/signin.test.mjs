// End-to-end: the built page in Debian's Chromium against a running local
// cloud. It builds and starts nothing itself; it needs
//   QUORIX_E2E_WEB_URL    the built dist served over http on 127.0.0.1
//                         (built with the local cloud's settings), and
//   QUORIX_E2E_ADMIN_URL  the local cloud's admin address (".../__admin").
// e2e/run-local.sh does all of that for a local run. Every request to a host
// other than this machine is refused and recorded: the page must make none.
import assert from "node:assert/strict";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import { SELECTORS } from "./screens.mjs";

const WEB_URL = process.env.QUORIX_E2E_WEB_URL;
const ADMIN_URL = process.env.QUORIX_E2E_ADMIN_URL?.replace(/\/+$/, "");
const CHROMIUM = process.env.QUORIX_E2E_CHROMIUM ?? "/usr/bin/chromium";
const TIMEOUT = 20_000;

const CREATE_SESSION = SELECTORS.createSession;
const AUTH = SELECTORS.signIn;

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

/**
 * The desktop shell's side of the bridge, as far as these tests need it: the
 * Google sign-in command answers with the token the test hands over (or its
 * error text), event subscriptions succeed, and the updater offers nothing.
 */
async function installNativeBridge(context, native) {
  await context.exposeFunction("__e2eNative", async (cmd, args) => {
    if (cmd === "google_oauth_id_token") return native.google();
    if (cmd === "plugin:event|listen") return { ok: args.handler };
    return { ok: null };
  });
  await context.addInitScript(() => {
    window.webkit = {
      messageHandlers: {
        quorix: {
          postMessage: async ({ cmd, args }) => {
            const answer = await window.__e2eNative(cmd, args);
            if ("error" in answer) throw answer.error;
            return answer.ok;
          },
        },
      },
    };
  });
}

/** One run of "the program": a browser with its own profile folder. */
class Program {
  constructor(profileDir) {
    this.profileDir = profileDir;
    this.pageErrors = [];
    this.outsideRequests = [];
    this.googleAnswer = { error: "Google sign-in was not started by this test" };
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
    // Nothing may leave this machine: every attempt is refused and recorded.
    await this.context.route("**/*", (route) => {
      const url = route.request().url();
      if (isLocal(url)) return route.continue();
      this.outsideRequests.push(url);
      return route.abort("internetdisconnected");
    });
    await installNativeBridge(this.context, { google: async () => this.googleAnswer });
    this.page = this.context.pages()[0] ?? (await this.context.newPage());
    this.page.setDefaultTimeout(TIMEOUT);
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    await this.page.goto(WEB_URL);
    return this.page;
  }

  /** Waits until the page has had no request under way for a while. */
  async settle() {
    await this.page.waitForLoadState("networkidle");
  }

  async stop() {
    await this.context?.close();
    this.context = undefined;
  }
}

/** A Google ID token for `email` from the local cloud's authorization endpoint. */
async function googleIdToken(info, email) {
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

async function signIn(page, email, password) {
  await page.locator("input[type=email]").fill(email);
  await page.locator("input[type=password]").fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

/** Waits for the error box to read `text`, then compares, so a wrong text is shown as such. */
async function errorShown(page, text) {
  const read = (sel) => document.querySelector(sel)?.textContent.trim() ?? null;
  await page.waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent.trim() === want, [SELECTORS.alert, text])
    .catch(() => {});
  assert.equal(await page.evaluate(read, SELECTORS.alert), text);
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
    // Signed up, reported and synchronised: still nothing asked of any other host.
    await program.settle();
    assert.deepEqual(program.outsideRequests, []);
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
      await signIn(page, email, "not the password");
      await errorShown(page, "Wrong email or password.");
      assert.equal(await page.locator(CREATE_SESSION).count(), 0);
    } finally {
      await other.stop();
    }
  });

  it("the account service's refusals show the sign-in screen's texts", async () => {
    const info = await admin("GET", "");
    const stamp = `${Date.now()}-${process.pid}`;
    const [locked, disabled, withPassword] = ["locked", "disabled", "password"].map((n) => `${n}-${stamp}@example.com`);
    await admin("POST", "/seed", {
      accounts: [locked, disabled, withPassword].map((address) => ({ email: address, password: "account-pass" })),
    });
    await admin("POST", "/accounts/too-many-attempts", { email: locked });
    await admin("POST", "/accounts/disable", { email: disabled });

    profiles.push(await newProfile());
    const other = new Program(profiles.at(-1));
    try {
      const page = await other.start();
      await page.locator(AUTH).waitFor();
      const cases = [
        [
          "too many attempts",
          () => signIn(page, locked, "account-pass"),
          "Access to this account has been temporarily disabled due to many failed login attempts. You can immediately restore it by resetting your password or you can try again later.",
        ],
        [
          "a disabled account",
          () => signIn(page, disabled, "account-pass"),
          "This account is disabled. Contact support or use another account.",
        ],
        [
          "Google into an e-mail that has a password",
          async () => {
            other.googleAnswer = { ok: await googleIdToken(info, withPassword) };
            await page.locator(SELECTORS.googleButton).click();
          },
          "That email already signed up with a different method. Use email/password (or the original Google account).",
        ],
        [
          "the Google sign-in command's own failure",
          async () => {
            other.googleAnswer = { error: "Google sign-in timed out. Try again, or use email." };
            await page.locator(SELECTORS.googleButton).click();
          },
          "Google sign-in timed out. Try again, or use email.",
        ],
      ];
      for (const [, attempt, text] of cases) {
        await attempt();
        await errorShown(page, text);
      }
      assert.equal(await page.locator(CREATE_SESSION).count(), 0);
      await other.settle();
      assert.deepEqual(other.outsideRequests, []);
      assert.deepEqual(other.pageErrors, []);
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
