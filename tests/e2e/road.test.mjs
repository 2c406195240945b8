// The whole road of a session in the real program, in a room with a private
// sound server and against the local cloud: sign in; create a session with a
// knowledge document chosen; a voice asks through the computer's audio and
// the user answers into the microphone; both reach the transcript; the answer
// hotkey streams an answer whose prompt carried the question, the recent
// transcript and the document; a screenshot answer and a typed one follow;
// End session; the record is listed under "Call Sessions" with its minutes,
// answers and transcript, and Download writes exactly its Markdown export.
//
// Transcriptions take from 0.3 to 2 s, varying as a real service's do, so
// their answers overtake one another; each text starts with its request's
// arrival number ("n12 chocolate"), by which the saved transcript shows it
// kept the order of speech and lost no piece.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  CREATE_SESSION,
  OVERLAY,
  answerText,
  clickInRow,
  clickMenuItem,
  createSession,
  newAccount,
  openSessionsTab,
  screenshotAndChatAnswers,
  savedSession,
  signIn,
  texts,
  transcriptLines,
  waitForAnswer,
  waitForElement,
} from "./session.mjs";
import { startRoom, speakUntilHeard } from "./sound.mjs";
import { xdotool } from "./x11.mjs";

// The voice on the computer asks, the user answers; each says its own words,
// which pocketsphinx makes out of most 0.7 s pieces once its vocabulary is
// limited to them.
const COMPUTER_WORDS = ["chocolate", "yesterday", "potato"];
const MICROPHONE_WORDS = ["orange", "water", "morning"];
const DOCUMENT = {
  id: "road-doc",
  title: "Road notes",
  fileName: "road-notes.md",
  createdAt: "2024-04-01T10:00:00.000Z",
  chunks: [{ id: "chunk-001", text: `Notes on ${[...COMPUTER_WORDS, ...MICROPHONE_WORDS].join(", ")} and closures.` }],
};
const TITLE = "Road check: closures & promises";
const FILE_NAME = "Road_check_closures_promises_summary.md";

// The lines of a prompt between `heading` and the next empty line.
function section(prompt, heading) {
  const lines = prompt.split("\n");
  const start = lines.indexOf(heading);
  assert.ok(start >= 0, `"${heading}" in the prompt:\n${prompt}`);
  const end = lines.indexOf("", start + 1);
  return lines.slice(start + 1, end < 0 ? undefined : end).join("\n");
}

test("the whole road of a session", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  const room = await startRoom();
  t.after(() => room.stop());
  await admin("DELETE", "/ai/faults");
  await admin("POST", "/ai/vocabulary", { words: [...COMPUTER_WORDS, ...MICROPHONE_WORDS] });
  t.after(() => admin("DELETE", "/ai/vocabulary"));
  await admin("POST", "/ai/transcribe-timing", { minMs: 300, maxMs: 2000, seed: 20260105 });
  t.after(() => admin("DELETE", "/ai/transcribe-timing"));
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "n{seq} {heard}" });
  t.after(() => admin("DELETE", "/ai/faults"));
  const account = await newAccount(admin, "road", { docs: [DOCUMENT] });
  const home = mkdtempSync(join(tmpdir(), "quorix-road-home-"));

  // Dates in the page and the export follow the system's locale and time zone.
  const p = await new Program({
    home,
    args: ["--real-capture-devices"],
    env: { PULSE_SERVER: room.server, LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", TZ: "UTC" },
  }).start();
  t.after(() => p.stop());
  await signIn(p, account.email, account.password);

  await t.test("a session with the document chosen starts listening", async () => {
    await createSession(p, { title: TITLE, description: "A walk down the whole road.", documents: [DOCUMENT.title] });
    await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: "listening" });
  });

  const heard = async () => (await transcriptLines(p)).join(" ");
  let asked;
  let replied;
  await t.test("the computer asks, the user answers, and both reach the transcript", async () => {
    asked = await speakUntilHeard((w) => room.speakToComputer(w), COMPUTER_WORDS, heard);
    replied = await speakUntilHeard((w) => room.speakToMicrophone(w), MICROPHONE_WORDS, heard);
  });

  await t.test(
    "the answer hotkey streams an answer from the question, the recent transcript and the document",
    async () => {
      await admin("DELETE", "/requests");
      xdotool("key", "ctrl+shift+Return");
      await waitForAnswer(p, (text) => text.includes("Written by the local cloud stand-in"), "the answer");
      const [request] = (await admin("GET", "/requests?path=/ai/chat-stream")).requests;
      const { prompt, provider } = request.body;
      assert.equal(provider, "openai");
      const recent = section(prompt, "Recent transcript:");
      assert.ok(recent.includes(asked) && recent.includes(replied), recent);
      assert.equal(section(prompt, "Relevant documents:"), `[${DOCUMENT.title}]\n${DOCUMENT.chunks[0].text}`);
      assert.ok(section(prompt, "Question / statement to answer:").includes(replied), prompt);
      assert.ok((await answerText(p)).includes(`From the documents: [${DOCUMENT.title}] Notes on`));
    },
  );

  await t.test("a screenshot answer and a typed answer follow", async () => {
    await screenshotAndChatAnswers(p, "What is a promise?");
  });

  let shown;
  let record;
  await t.test("End session saves the record with its minutes, answers and the whole transcript", async () => {
    shown = await heard();
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await clickMenuItem(p, "End session");
    await waitForElement(p, CREATE_SESSION);
    record = await savedSession(admin, account.uid, (r) => r.summaryStatus === "complete");
    assert.equal(record.title, TITLE);
    assert.deepEqual(record.selectedDocIds, [DOCUMENT.id]);
    assert.equal(record.answers.length, 3);
    assert.ok(record.answers[0].question.includes(replied), record.answers[0].question);
    assert.deepEqual(record.answers[0].sources, [DOCUMENT.title]);
    assert.equal(record.answers[1].question, "Screenshot of my screen");
    assert.equal(record.answers[2].question, "What is a promise?");
    // Everything the overlay showed is in the record, in its order; a piece
    // still being transcribed when End session was pressed follows it (the
    // next test checks that nothing else does).
    const saved = record.segments
      .map((s) => s.text)
      .join(" ")
      .replace(/\s+/g, " ");
    const seen = shown.replace(/\s+/g, " ");
    assert.ok(`${saved} `.startsWith(`${seen} `), `saved: ${saved}\nshown: ${seen}`);
    assert.match(record.summary, /^## Meeting overview/);
  });

  await t.test("the saved transcript is in the order of speech, with every piece that was sent", async () => {
    const order = [
      ...record.segments
        .map((s) => s.text)
        .join(" ")
        .matchAll(/\bn(\d+)\b/g),
    ].map((m) => Number(m[1]));
    const { arrivals } = await admin("GET", "/ai/transcribe-timing");
    assert.ok(arrivals >= 6, `only ${arrivals} transcriptions`);
    assert.deepEqual(
      order,
      Array.from({ length: arrivals }, (_, i) => i + 1),
    );
  });

  await t.test('the record is listed under "Call Sessions" with its minutes, answers and transcript', async () => {
    await openSessionsTab(p);
    const [row] = await texts(p, ".session-row");
    assert.match(row, new RegExp(`${TITLE}[\\s\\S]*\\dm · 3 answers`));
    await clickInRow(p, TITLE, ".session-row-open");
    await waitForElement(p, "[data-screen=session-detail]");
    const [minutes, answers, transcript] = await texts(p, ".detail-section");
    assert.match(minutes, /Meeting overview/);
    assert.match(answers, /Q: Screenshot of my screen[\s\S]*Q: What is a promise\?/);
    assert.ok(transcript.includes(asked) && transcript.includes(replied), transcript);
  });

  await t.test("Download writes the Markdown export with exactly the expected bytes", async () => {
    await p.execute(
      `[...document.querySelectorAll('.detail-actions button')].find((b) => b.textContent === 'Download').click()`,
    );
    const file = join(home, "Downloads", FILE_NAME);
    await p.waitForText(`Saved to ${file}`);
    const written = readFileSync(file, "utf8").split("\n");
    // The start's date and clock follow the locale: en_US here; the length
    // is the session's, in whole minutes.
    const [, minutes] =
      written[2].match(/^[A-Z][a-z]+ \d{1,2}, \d{4} - \d{2}:\d{2} [AP]M \| (\d+)m \| 3 answers$/) ?? [];
    const lasted = (Date.parse(record.endedAt) - Date.parse(record.startedAt)) / 60000;
    const m = Number(minutes);
    assert.ok(Math.floor(lasted) <= m && m <= Math.ceil(lasted), `${written[2]} for ${lasted} minutes`);
    written[2] = "(start)";
    // What the session said and answered is the record's; the program writes every segment as "them", final.
    assert.deepEqual(new Set(record.segments.map((s) => `${s.role} ${s.isFinal}`)), new Set(["them true"]));
    const [spoken, screenshot, typed] = record.answers;
    assert.equal(
      written.join("\n"),
      `# Road check: closures & promises

(start)

## Session description

A walk down the whole road.

## Minutes of meeting

${record.summary}

## Answers given

**Q:** ${spoken.question}

${spoken.answer}

_${spoken.latencyMs} ms · openai_

**Q:** Screenshot of my screen

${screenshot.answer}

_${screenshot.latencyMs} ms · openai_

**Q:** What is a promise?

${typed.answer}

_${typed.latencyMs} ms · openai_

## Full transcript

${record.segments.map((s) => `Them: ${s.text}`).join("\n")}
`,
    );
  });
});
