// End-to-end: the sign-in screen of the built page in Debian's Chromium
// against a running local cloud (see browser.mjs for what it needs).
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { admin, checkSettings, eventually, findDocument, googleIdToken, newProfile, Program } from "./browser.mjs";
import { SELECTORS } from "./screens.mjs";

const CREATE_SESSION = SELECTORS.createSession;
const AUTH = SELECTORS.signIn;

async function signIn(page, email, password) {
  await page.locator("input[type=email]").fill(email);
  await page.locator("input[type=password]").fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

/** Waits for the error box to read `text`, then compares, so a wrong text is shown as such. */
async function errorShown(page, text) {
  const read = (sel) => document.querySelector(sel)?.textContent.trim() ?? null;
  await page
    .waitForFunction(([sel, want]) => document.querySelector(sel)?.textContent.trim() === want, [SELECTORS.alert, text])
    .catch(() => {});
  assert.equal(await page.evaluate(read, SELECTORS.alert), text);
}

describe("sign-in against the local cloud", { concurrency: false }, () => {
  const email = `e2e-${Date.now()}-${process.pid}@example.com`;
  const password = "correct horse 1";
  const profiles = [];
  let program;

  before(async () => {
    checkSettings();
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
    // The sign-out button carries the account's name, or its address until
    // the name set after sign-up reaches the screen.
    assert.ok(["E2E Tester", email].includes(await page.getByTitle("Sign out", { exact: true }).innerText()));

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
    const other = new Program(profiles.at(-1), { stubBridge: true });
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
            await other.answer("google_oauth_id_token", { value: await googleIdToken(info, withPassword) });
            await page.locator(SELECTORS.googleButton).click();
          },
          "That email already signed up with a different method. Use email/password (or the original Google account).",
        ],
        [
          "the Google sign-in command's own failure",
          async () => {
            await other.answer("google_oauth_id_token", {
              error: "Google sign-in timed out. Try again, or use email.",
            });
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
    await page.getByRole("button", { name: "Sitzung erstellen" }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("app_language_code_v1")), "de");
    assert.equal(await page.evaluate(() => document.documentElement.lang), "de");

    // Signed out, the next start still begins in German, before any sign-in.
    await page.getByTitle("Abmelden", { exact: true }).click();
    await page.locator(AUTH).waitFor();
    await program.stop();
    page = await program.start();
    await page.locator(AUTH).waitFor();
    assert.equal(await page.getByRole("heading").first().innerText(), "Anmelden");
    assert.equal(await page.getByRole("tab", { name: "Registrieren" }).count(), 1);
    assert.deepEqual(program.pageErrors, []);
  });
});
