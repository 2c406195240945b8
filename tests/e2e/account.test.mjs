// The front end inside the real program against the local cloud: sign-up,
// staying signed in across a restart, a wrong password, the stored language.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { SELECTORS } from "../../web/e2e/screens.mjs";

const AUTH = SELECTORS.signIn;
const CREATE_SESSION = SELECTORS.createSession;

const exists = (p, css) => p.execute("return !!document.querySelector(arguments[0])", [css]);
const waitForElement = (p, css) => waitFor(() => exists(p, css), { what: css });

// Clicks the first element matching `css` whose text is `text`.
function clickText(p, css, text) {
  return p.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]);
     if (!el) throw new Error('no ' + arguments[0] + ' reading ' + arguments[1]);
     el.click();`,
    [css, text],
  );
}

test("accounts in the real program", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "quorix-e2e-home-"));
  const email = `desktop-${Date.now()}@example.com`;
  const password = "correct horse 1";

  await t.test("a new user signs up with e-mail and reaches the create-session screen", async () => {
    const p = await new Program({ home }).start();
    try {
      await waitForElement(p, AUTH);
      await clickText(p, "[role=tab]", "Sign up");
      await p.type("input[type=text]", "Desk Top");
      await p.type("input[type=email]", email);
      await p.type("input[type=password]", password);
      await p.click("button[type=submit]");
      await waitForElement(p, CREATE_SESSION);
    } finally {
      await p.stop();
    }
  });

  await t.test("after a restart the account is still signed in", async () => {
    const p = await new Program({ home }).start();
    try {
      await waitForElement(p, CREATE_SESSION);
      assert.equal(await exists(p, AUTH), false);
    } finally {
      await p.stop();
    }
  });

  await t.test('a wrong password shows "Wrong email or password."', async () => {
    const p = await new Program({ home: mkdtempSync(join(tmpdir(), "quorix-e2e-home-")) }).start();
    try {
      await waitForElement(p, AUTH);
      await p.type("input[type=email]", email);
      await p.type("input[type=password]", "not the password");
      await p.click("button[type=submit]");
      await waitForElement(p, SELECTORS.alert);
      assert.equal(
        await p.execute("return document.querySelector(arguments[0]).textContent.trim()", [SELECTORS.alert]),
        "Wrong email or password.",
      );
    } finally {
      await p.stop();
    }
  });

  await t.test('a stored preference of "de" switches to German, and the next start begins in German', async () => {
    const { accounts } = await admin("GET", "/accounts");
    const { uid } = accounts.find((a) => a.email === email);
    await admin("POST", "/seed", { documents: { [`users/${uid}/prefs/web`]: { language: "de" } } });
    let p = await new Program({ home }).start();
    try {
      await p.waitForText("Sitzung erstellen");
      assert.equal(await p.execute("return document.documentElement.lang"), "de");
      await p.click('button[title="Abmelden"]');
      await waitForElement(p, AUTH);
    } finally {
      await p.stop();
    }
    p = await new Program({ home }).start();
    try {
      await waitForElement(p, AUTH);
      await p.waitForText("Anmelden");
      assert.equal(await p.execute('return localStorage.getItem("app_language_code_v1")'), "de");
    } finally {
      await p.stop();
    }
  });
});
