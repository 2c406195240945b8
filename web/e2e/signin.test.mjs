// End-to-end: the sign-in screen of the built page in Debian's Chromium
// against a running local cloud (see browser.mjs for what it needs).
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { after, before, describe, it } from "node:test";
import { admin, checkSettings, eventually, findDocument, newProfile, Program } from "./browser.mjs";

const CREATE_SESSION = "[data-screen=create-session]";
const AUTH = ".auth-screen";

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
    assert.ok(["E2E Tester", email].includes(await page.getByRole("button", { name: "Sign out" }).innerText()));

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
    await page.getByRole("button", { name: "Sitzung erstellen" }).waitFor();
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
