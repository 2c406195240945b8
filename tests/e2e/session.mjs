// Steps shared by the end-to-end tests that run a live session: signing in
// through the sign-in screen and pressing the page's buttons by their names.
import { waitFor } from "./harness.mjs";
import { SELECTORS } from "../../web/e2e/screens.mjs";

export const AUTH = SELECTORS.signIn;
export const CREATE_SESSION = SELECTORS.createSession;
export const OVERLAY = SELECTORS.liveOverlay;

export const exists = (p, css) => p.execute("return !!document.querySelector(arguments[0])", [css]);

/** Signs in with e-mail and password and waits for the create-session screen. */
export async function signIn(p, email, password) {
  await waitFor(() => exists(p, AUTH), { what: "the sign-in screen" });
  await p.type("input[type=email]", email);
  await p.type("input[type=password]", password);
  await p.click("button[type=submit]");
  await waitFor(() => exists(p, CREATE_SESSION), { what: "the create-session screen" });
}

// Clicks the first enabled element of `role` whose accessible name or text is `name`.
function clickNamed(p, selector, name) {
  return waitFor(
    () =>
      p.execute(
        `const el = [...document.querySelectorAll(arguments[0])].find((e) =>
           !e.disabled && ((e.getAttribute('aria-label') || '') === arguments[1] || e.textContent.trim() === arguments[1]));
         if (!el) return false;
         el.click();
         return true;`,
        [selector, name],
      ),
    { what: `an enabled "${name}"` },
  );
}

export const clickButton = (p, name) => clickNamed(p, "button", name);
export const clickMenuItem = (p, name) => clickNamed(p, "[role=menuitem]", name);

/**
 * A new account in the local cloud, with any other fields of the seed
 * format (`docs`, `displayName`, …); gives its e-mail, password and uid.
 */
export async function newAccount(admin, prefix, extra = {}) {
  const email = `${prefix}-${Date.now()}-${Math.floor(Math.random() * 1e6)}@example.com`;
  const password = `${prefix}-password`;
  const { accounts } = await admin("POST", "/seed", { accounts: [{ email, password, ...extra }] });
  return { email, password, uid: accounts[0].uid };
}

/**
 * For the rest of test `t`, the local cloud answers every transcription with
 * a numbered line ("Line 1.", "Line 2.", …) in place of recognising it, so a
 * transcript grows by lines that can be told apart.
 */
export async function numberedTranscription(admin, t) {
  await admin("DELETE", "/ai/faults");
  t.after(() => admin("DELETE", "/ai/faults"));
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "Line {n}." });
}

/** From the create-session screen, starts a session with the default choices. */
export async function openOverlay(p) {
  await clickButton(p, "Create Session");
  await waitFor(() => exists(p, OVERLAY), { what: "the overlay" });
}

/**
 * From the create-session screen, starts a session with a title, a
 * description and the knowledge documents of the given titles ticked.
 */
export async function createSession(p, { title, description, documents = [] } = {}) {
  if (title) await p.type(`${CREATE_SESSION} input[placeholder="Feature request discussion…"]`, title);
  if (description) await p.type(`${CREATE_SESSION} textarea`, description);
  if (documents.length > 0) await clickButton(p, "Add Documents");
  for (const doc of documents) {
    await waitFor(
      () =>
        p.execute(
          `const row = [...document.querySelectorAll('.picker-row')]
             .find((r) => r.querySelector('.picker-title').textContent === arguments[0]);
           if (!row) return false;
           const box = row.querySelector('input[type=checkbox]');
           if (!box.checked) box.click();
           return box.checked;`,
          [doc],
        ),
      { what: `the document "${doc}" ticked` },
    );
  }
  await openOverlay(p);
}

/** The text of the answer the overlay shows. */
export const answerText = (p) =>
  p.execute('const el = document.querySelector(".answer-md"); return el ? el.textContent : ""');

/** The overlay's latency label: seconds once an answer has ended, "Streaming…" while one runs. */
const latencyLabel = (p) =>
  p.execute('const el = document.querySelector(".overlay-latency"); return el ? el.textContent : ""');

/**
 * Waits until the answer shown passes `test` and has ended (its latency is
 * shown): a click that follows never meets an answer still streaming.
 */
export async function waitForAnswer(p, test, what) {
  await waitFor(async () => test(await answerText(p)) && /^\d+\.\ds$/.test(await latencyLabel(p)), { what });
}

/** In the overlay, asks for a screenshot answer, then a typed one to `question`, and waits for each to end. */
export async function screenshotAndChatAnswers(p, question) {
  await clickButton(p, "Screenshot");
  await waitForAnswer(p, (text) => /Screenshot received: \d+ bytes of image\/jpeg/.test(text), "the screenshot answer");
  await clickButton(p, "Chat");
  await p.type(".overlay-chat-input", question);
  await clickButton(p, "Send");
  await waitForAnswer(p, (text) => text.includes(`Answer to: ${question}`), "the chat answer");
}

/** The overlay's error line, or null. */
export const errorLine = (p) =>
  p.execute('const el = document.querySelector(".overlay-error"); return el ? el.textContent : null');

/**
 * The session records of `uid` in the local cloud's database. Only the
 * database's own answer says that there are none: a failed call fails.
 */
export async function savedSessions(admin, uid) {
  const answer = await admin("GET", `/documents?path=${encodeURIComponent(`users/${uid}/sessions`)}`);
  if (!Array.isArray(answer?.documents)) throw new Error(`no list of sessions in ${JSON.stringify(answer)}`);
  return answer.documents.map((d) => d.data);
}

/** Waits for a session record of `uid` for which `wanted` holds, and gives it. */
export function savedSession(admin, uid, wanted = () => true, timeout = 30000) {
  return waitFor(async () => (await savedSessions(admin, uid)).find(wanted), { what: "the saved session", timeout });
}

/** The texts of the overlay's transcript lines. */
export const transcriptLines = (p) =>
  p.execute('return [...document.querySelectorAll(".overlay-line-text")].map((e) => e.textContent)');

export const waitForElement = (p, css, timeout) => waitFor(() => exists(p, css), { what: css, timeout });

/** The rendered texts of the elements matching `css`. */
export const texts = (p, css) =>
  p.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.innerText)", [css]);

/** On the create-session screen, shows the "Call Sessions" tab and waits for its rows. */
export async function openSessionsTab(p) {
  await p.execute(
    `[...document.querySelectorAll('[role=tab]')].find((e) => e.textContent === 'Call Sessions').click()`,
  );
  await waitForElement(p, ".session-row");
}

/** Clicks the element matching `css` inside the session row titled `title`. */
export function clickInRow(p, title, css) {
  return p.execute(
    `const row = [...document.querySelectorAll('.session-row')]
       .find((r) => r.querySelector('.session-row-title').textContent === arguments[0]);
     if (!row) throw new Error('no row ' + arguments[0]);
     row.querySelector(arguments[1]).click();`,
    [title, css],
  );
}
