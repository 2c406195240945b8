// Faults that end the program in the middle of a session: "Quit Quorix AI"
// from the tray, and a SIGKILL, before any answer; and a quit while End
// session waits for the texts of the last pieces. At the next start the
// account is still signed in, and the session's record, kept in the page's
// local storage, is written to the database with the whole transcript that
// the overlay showed before the end; a session that was ended is finished,
// ended when End session was pressed, with its minutes.
//
// The microphone is WebKit's mock device; the local cloud's transcription
// answers every piece with a numbered line.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  CREATE_SESSION,
  OVERLAY,
  clickMenuItem,
  newAccount,
  numberedTranscription,
  openOverlay,
  savedSession,
  savedSessions,
  signIn,
  transcriptLines,
  waitForElement,
} from "./session.mjs";
import { geometry, openMenus, startTray, visibleWindows, xdotool } from "./x11.mjs";

const PERIODIC_SAVE_MS = 30000;
// A program takes over what an ended program kept once that one's marks have
// lapsed (30 s after the last, renewed every 10 s): a restart writes it back
// within 30 s of the end, and the write may take a while more.
const TAKEN_OVER_MS = 60000;
const shownTranscript = async (p) => (await transcriptLines(p)).join(" ");
const lineCount = async (p) => ((await shownTranscript(p)).match(/Line \d+/g) || []).length;
const savedText = (record) => record.segments.map((s) => s.text).join(" ");

/**
 * A new account signed in on a home of its own, in a session with numbered
 * transcription, once `lines` lines are shown.
 */
async function sessionWithLines(t, prefix, lines) {
  await numberedTranscription(admin, t);
  const account = await newAccount(admin, prefix);
  const home = mkdtempSync(join(tmpdir(), `quorix-${prefix}-home-`));
  const p = await new Program({ home }).start();
  t.after(() => p.stop());
  await signIn(p, account.email, account.password);
  await openOverlay(p);
  await waitFor(async () => (await lineCount(p)) >= lines, { what: `${lines} transcribed lines`, timeout: 30000 });
  return { account, home, p };
}

/** Quits the program through the tray menu's last item, "Quit Quorix AI"; gives its exit code. */
async function quitFromTray(p) {
  const icon = await waitFor(() => visibleWindows("Quorix AI").find((id) => geometry(id).width <= 64), {
    what: "the tray icon",
  });
  xdotool("mousemove", "--window", icon, "12", "12", "click", "1");
  await waitFor(() => openMenus().length > 0, { what: "the tray menu" });
  xdotool("key", "Up", "Return");
  return p.waitForExit();
}

/** Starts the program again on the same home and waits for the kept account's create-session screen. */
async function restart(t, home) {
  const again = await new Program({ home }).start();
  t.after(() => again.stop());
  await waitForElement(again, CREATE_SESSION, 30000);
  return again;
}

test(
  'fault: "Quit Quorix AI" from the tray during a session with no answer, then a restart',
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const tray = await startTray();
    t.after(() => tray.stop());
    const { account, home, p } = await sessionWithLines(t, "quit", 3);

    let periodic;
    await t.test("the transcript is saved about every 30 s while it grows", async () => {
      periodic = await savedSession(admin, account.uid, (r) => r.segments.length > 0, PERIODIC_SAVE_MS + 15000);
      assert.equal(periodic.summaryStatus, "notStarted");
      assert.deepEqual(periodic.answers, []);
    });

    let shown;
    await t.test('the tray\'s "Quit Quorix AI" ends the program with 0', async () => {
      const saved = (savedText(periodic).match(/Line \d+/g) || []).length;
      await waitFor(async () => (await lineCount(p)) >= saved + 3, { what: "lines after the periodic save" });
      shown = await shownTranscript(p);
      assert.equal(await quitFromTray(p), 0);
    });

    await t.test("at the restart the record kept in local storage is written with everything shown", async () => {
      await restart(t, home);
      const record = await savedSession(
        admin,
        account.uid,
        (r) => savedText(r).length > savedText(periodic).length,
        TAKEN_OVER_MS,
      );
      assert.ok(savedText(record).startsWith(shown), `saved:\n${savedText(record)}\nshown:\n${shown}`);
      assert.equal((await savedSessions(admin, account.uid)).length, 1);
    });
  },
);

test(
  "fault: the program is killed (SIGKILL) during a session, then started again",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const { account, home, p } = await sessionWithLines(t, "killed", 4);

    const shown = await shownTranscript(p);
    process.kill(p.pid(), "SIGKILL");
    assert.equal(await p.waitForExit(), 137);
    assert.deepEqual(await savedSessions(admin, account.uid), [], "nothing was saved before the kill");

    await restart(t, home);
    const record = await savedSession(admin, account.uid, undefined, TAKEN_OVER_MS);
    assert.ok(savedText(record).startsWith(shown), `saved:\n${savedText(record)}\nshown:\n${shown}`);
    assert.equal(record.summaryStatus, "notStarted");
  },
);

test(
  '"Quit Quorix AI" while End session waits for the last texts: the next start finishes the session',
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const tray = await startTray();
    t.after(() => tray.stop());
    const { account, home, p } = await sessionWithLines(t, "drain", 2);
    // From here every transcription takes 20 s. End session comes while one
    // of them is out, so its wait for the last texts lasts until well after
    // the quit (it is bounded at 21 s).
    await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "Late line {n}.", delayMs: 20000 });
    await admin("DELETE", "/requests");
    await waitFor(async () => (await admin("GET", "/requests?path=/ai/transcribe")).requests.length > 0, {
      what: "a slow transcription",
    });
    const shown = await shownTranscript(p);
    const pressed = Date.now();
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await clickMenuItem(p, "End session");
    await waitForElement(p, CREATE_SESSION);
    assert.equal(await quitFromTray(p), 0);
    const quit = Date.now();
    assert.ok(
      (await savedSessions(admin, account.uid)).every((r) => r.endedAt === null),
      "the end was not saved before the quit",
    );

    await restart(t, home);
    const record = await savedSession(admin, account.uid, (r) => r.summaryStatus === "complete", TAKEN_OVER_MS);
    assert.ok(savedText(record).startsWith(shown), `saved:\n${savedText(record)}\nshown:\n${shown}`);
    const ended = Date.parse(record.endedAt);
    assert.ok(
      ended >= pressed && ended <= quit,
      `ended at ${record.endedAt}, pressed ${new Date(pressed).toISOString()}`,
    );
    assert.match(record.summary, /^## Meeting overview/);
    const minutes = (await admin("GET", "/requests?path=/ai/chat")).requests;
    assert.equal(minutes.length, 1, "the minutes were asked for once");
    assert.equal((await savedSessions(admin, account.uid)).length, 1);
  },
);
