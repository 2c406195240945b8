// Faults of the cloud during a session, in the real program:
// - the local cloud stops (every surface of it: transcription, answers, the
//   database, the account service) while an answer is streaming, and comes
//   back 20 s later: transcription resumes by itself, the answer in flight
//   fails with an error and keeps what had arrived, the next answer works,
//   and the record that ends the session holds the whole transcript shown
//   and every answer;
// - a streamed answer stalls after its first words: the idle time-out ends
//   it with an error, and the words that arrived stay visible.
//
// The microphone is WebKit's mock device; the local cloud's transcription
// answers every piece with a numbered line, so the transcript grows by words
// that can be told apart.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, sleep, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  CREATE_SESSION,
  OVERLAY,
  answerText,
  clickMenuItem,
  errorLine,
  newAccount,
  numberedTranscription,
  openOverlay,
  savedSession,
  signIn,
  transcriptLines,
  waitForAnswer,
  waitForElement,
} from "./session.mjs";
import { xdotool } from "./x11.mjs";

const OUTAGE_MS = 20000;
const STREAM_IDLE_MS = 30000;
const shownTranscript = async (p) => (await transcriptLines(p)).join(" ");
const lastLineNumber = async (p) => Number((/Line (\d+)\D*$/.exec(await shownTranscript(p)) || [])[1] || 0);

/** Signs a new account in, opens a session and waits for `lines` transcribed lines. */
async function liveSession(t, prefix, lines) {
  await numberedTranscription(admin, t);
  const account = await newAccount(admin, prefix);
  const p = await new Program().start();
  t.after(() => p.stop());
  await signIn(p, account.email, account.password);
  await openOverlay(p);
  await waitFor(async () => (await lastLineNumber(p)) >= lines, { what: `${lines} transcribed lines`, timeout: 30000 });
  return { p, account };
}

test(
  "fault: the local cloud stops for 20 s during a session and comes back",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    t.after(() => admin("DELETE", "/outage"));
    const { p, account } = await liveSession(t, "outage", 3);

    let before;
    let partial;
    await t.test("the answer streaming when the cloud stops fails with an error and keeps its words", async (t) => {
      // A slow answer: 8 bytes every 300 ms.
      await admin("POST", "/ai/faults", { path: "/ai/chat-stream", pieceBytes: 8, gapMs: 300, times: 1 });
      xdotool("key", "ctrl+shift+Return");
      await waitFor(async () => (await answerText(p)).length >= 16, { what: "the first words of the answer" });
      await admin("POST", "/outage", {});
      before = await lastLineNumber(p);
      partial = await answerText(p);
      await waitFor(
        () => p.execute('return document.querySelector(".overlay-latency")?.textContent !== "Streaming…"'),
        {
          what: "the answer to end",
        },
      );
      const error = await errorLine(p);
      assert.ok(error?.trim(), "an error is shown");
      t.diagnostic(`the error shown: ${error}`);
      assert.ok(partial.startsWith("Answer to:") && !partial.includes("Written by"), partial);
      assert.equal(await answerText(p), partial, "the words that arrived stay");
    });

    await t.test("transcription resumes by itself when the cloud is back", async () => {
      await sleep(OUTAGE_MS);
      assert.ok((await lastLineNumber(p)) <= before + 3, "nothing was transcribed during the outage");
      await admin("DELETE", "/outage");
      const resumedAt = await waitFor(
        async () => {
          const n = await lastLineNumber(p);
          return n > before + 3 ? n : 0;
        },
        { what: "new lines after the outage", timeout: 30000 },
      );
      await waitFor(async () => (await lastLineNumber(p)) >= resumedAt + 2, { what: "lines to keep coming" });
    });

    await t.test("the next answer works", async () => {
      xdotool("key", "ctrl+shift+Return");
      await waitForAnswer(p, (text) => text.includes("Written by the local cloud stand-in"), "the answer");
    });

    await t.test("the record that ends the session holds the whole transcript and every answer", async () => {
      const shown = await shownTranscript(p);
      await p.click(`${OVERLAY} [aria-label="Menu"]`);
      await clickMenuItem(p, "End session");
      await waitForElement(p, CREATE_SESSION);
      const record = await savedSession(admin, account.uid, (r) => r.summaryStatus === "complete", 60000);
      assert.equal(record.answers.length, 1);
      assert.match(record.answers[0].answer, /^Answer to: Line \d+[\s\S]*Written by the local cloud stand-in/);
      const saved = record.segments.map((s) => s.text).join(" ");
      // The tail of the audio at the end is transcribed too: the record may hold more.
      assert.ok(saved.startsWith(shown), `saved:\n${saved}\nshown:\n${shown}`);
    });
  },
);

test(
  "fault: a streamed answer stalls after its first words",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const { p } = await liveSession(t, "stall", 1);
    // The room falls silent while the answer streams: no new words, which
    // would clear the error line, come in.
    await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "" });
    // Two pieces of 12 bytes, then nothing more.
    await admin("POST", "/ai/faults", { path: "/ai/chat-stream", pieceBytes: 12, stallAfterPieces: 2, times: 1 });
    const started = Date.now();
    xdotool("key", "ctrl+shift+Return");
    await waitFor(async () => (await answerText(p)).startsWith("Answer to:"), { what: "the first words" });
    await waitFor(async () => (await errorLine(p)) === "The answer stopped arriving. Please try again.", {
      what: "the idle time-out",
      timeout: STREAM_IDLE_MS + 15000,
    });
    assert.ok(Date.now() - started >= STREAM_IDLE_MS - 1000, "the time-out waited for the idle time");
    const shown = await answerText(p);
    assert.ok(
      shown.startsWith("Answer to: Line") && shown.length <= 24,
      `the words that arrived stay visible: ${shown}`,
    );
    assert.notEqual(
      await p.execute('return document.querySelector(".overlay-latency")?.textContent ?? ""'),
      "Streaming…",
    );
  },
);
