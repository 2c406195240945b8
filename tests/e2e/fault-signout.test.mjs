// Fault: the user signs out while the minutes of an ended session are being
// written, and another account signs in. No record is written into the
// next account; the session's own record stays with its account, and its
// finished form (with the minutes) is written when that account signs in
// again.
//
// The microphone is WebKit's mock device; the local cloud's transcription
// answers every piece with a numbered line, and its minutes take 8 s.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  AUTH,
  CREATE_SESSION,
  OVERLAY,
  clickMenuItem,
  exists,
  newAccount,
  numberedTranscription,
  openOverlay,
  savedSession,
  savedSessions,
  signIn,
  transcriptLines,
  waitForElement,
} from "./session.mjs";

const MINUTES_MS = 8000;

// The records kept in the page's local storage for `uid`, by session id: the
// head of each journal entry (the record without its segments and answers).
const journalOf = (p, uid) =>
  p.execute(
    `const prefix = arguments[0];
     const ids = JSON.parse(localStorage.getItem(prefix) || "[]");
     return Object.fromEntries(ids.map((id) => [id, JSON.parse(localStorage.getItem(prefix + "/" + id) || "null")]));`,
    [`quorix_session_journal_v2:${uid}`],
  );

async function signOut(p) {
  await p.click(`${CREATE_SESSION} .sign-out-button`);
  await waitFor(() => exists(p, AUTH), { what: "the sign-in screen" });
}

test(
  "fault: the user signs out during the minutes and another account signs in",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    await numberedTranscription(admin, t);
    const first = await newAccount(admin, "leaving");
    const next = await newAccount(admin, "arriving");
    const p = await new Program().start();
    t.after(() => p.stop());
    await signIn(p, first.email, first.password);
    await openOverlay(p);
    await waitFor(async () => (await transcriptLines(p)).join(" ").includes("Line 3"), {
      what: "three lines",
      timeout: 30000,
    });

    await admin("POST", "/ai/faults", { path: "/ai/chat", delayMs: MINUTES_MS, times: 1 });
    await admin("DELETE", "/requests");
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await clickMenuItem(p, "End session");
    await waitForElement(p, CREATE_SESSION);
    const processing = await savedSession(admin, first.uid, (r) => r.summaryStatus === "processing");
    await waitFor(async () => (await admin("GET", "/requests?path=/ai/chat")).requests.length > 0, {
      what: "the minutes request",
    });

    await signOut(p);
    await signIn(p, next.email, next.password);
    // The minutes arrive while the next account is signed in: the finished
    // record waits in local storage, under its own account.
    await waitFor(async () => Object.values(await journalOf(p, first.uid))[0]?.summaryStatus === "complete", {
      what: "the minutes",
      timeout: MINUTES_MS + 15000,
    });
    assert.deepEqual(await savedSessions(admin, next.uid), [], "nothing was written into the next account");
    assert.deepEqual(await savedSessions(admin, first.uid), [processing]);

    await signOut(p);
    await signIn(p, first.email, first.password);
    const complete = await savedSession(admin, first.uid, (r) => r.summaryStatus === "complete");
    assert.match(complete.summary, /^## Meeting overview/);
    assert.deepEqual(complete.segments, processing.segments);
    assert.deepEqual(await journalOf(p, first.uid), {});
    assert.deepEqual(await savedSessions(admin, next.uid), []);
  },
);
