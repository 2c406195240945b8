// The live overlay of the real program against the local cloud, under the
// benchmark run's X display. Prints one line per figure:
// - answer latency: from the local cloud's first piece of a streamed answer to
//   the frame that paints that text in the overlay (median of typed questions
//   whose first piece comes as late as a model's first word; goal: under
//   10 ms), and the same with the first piece sent at once;
// - streaming cost: a 4 KB Markdown answer in 400 pieces over 8 s, as the
//   share of wall time the page's main thread (the web process's main thread)
//   spends on the CPU, beside the same share of an idle session (goal: under
//   20 %), and the time from the last piece to the frame that paints it
//   (goal: one frame, 16.7 ms).
import { readFileSync } from "node:fs";
import { Program, waitFor } from "../../tests/e2e/harness.mjs";
import { admin, cloud } from "../../tests/e2e/cloud.mjs";
import { clickButton, newAccount, openOverlay, signIn } from "../../tests/e2e/session.mjs";
import { ask, firstPieceToPaint, median, sentAnswer, shownAnswer, watchAnswer } from "./answer-paint.mjs";

if (!cloud) {
  console.error("answers.bench: no local cloud (QUORIX_LOCALCLOUD_INFO) in this run");
  process.exit(1);
}

const ANSWERS = 15;
// How long the local cloud waits before the first piece of an answer, as a model thinks.
const MODEL_FIRST_WORD_MS = 300;
const LAST_WORDS = "The end of the long answer.";
const TICKS_PER_SECOND = 100; // the kernel's clock ticks in /proc/<pid>/stat

// A 4 KB answer with the constructs the models send: headings, lists, emphasis, code.
function markdownAnswer(bytes) {
  const block = [
    "## Direct answer",
    "",
    "A **closure** keeps the variables of the scope it was made in, *even after* that scope returned.",
    "",
    "- It is made each time a function is created",
    "- It can hide state behind a small `interface`",
    "- Loops with `var` share one binding; `let` gives one per turn",
    "",
    "```js",
    "function counter() {",
    "  let n = 0;",
    "  return () => ++n;",
    "}",
    "```",
    "",
  ].join("\n");
  const end = `\n\n${LAST_WORDS}\n`;
  let text = "";
  while (Buffer.byteLength(text) + Buffer.byteLength(block) + Buffer.byteLength(end) <= bytes) text += block;
  const room = bytes - Buffer.byteLength(text) - Buffer.byteLength(end);
  return text + "More words follow here. ".repeat(bytes).slice(0, room) + end;
}

// The CPU time (ms) of a process's main thread so far.
function mainThreadCpuMs(pid) {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return ((Number(fields[11]) + Number(fields[12])) * 1000) / TICKS_PER_SECOND;
}

const { email, password } = await newAccount(admin, "bench");
const p = await new Program().start();
try {
  await signIn(p, email, password);
  await openOverlay(p);
  // The session keeps listening and sends its audio for transcription as it
  // would in use; the local cloud answers with a fixed sentence instead of
  // running its speech recogniser, which would otherwise take a core of this
  // machine per chunk, work that the real cloud does on its own servers.
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", status: 200, body: { text: "Go on." } });
  await clickButton(p, "Chat");
  await watchAnswer(p);
  // When the page's client decodes each piece of a streamed answer (the
  // piece's arrival; the last call flushes the decoder).
  await p.execute(`window.__decoded = [];
    const decode = TextDecoder.prototype.decode;
    TextDecoder.prototype.decode = function (...args) { window.__decoded.push(Date.now()); return decode.apply(this, args); };
    return true;`);
  const webPid = p.webProcess();
  if (!webPid) throw new Error("no web process found");

  // Answer latency. A model takes a few hundred milliseconds before its
  // first word; the local cloud waits as long, so that the first piece
  // meets the page as an answer from the cloud does. The same figure with
  // the first piece sent at once follows: it then arrives while the page is
  // still painting the question just sent.
  const latency = async (firstByteDelayMs) => median(await firstPieceToPaint(p, { count: ANSWERS, firstByteDelayMs }));
  const afterThinking = await latency(MODEL_FIRST_WORD_MS);
  const atOnce = await latency(0);
  console.log(
    `overlay answer latency, first piece sent to painted: median ${afterThinking.toFixed(1)} ms over ${ANSWERS} answers whose first piece comes ${MODEL_FIRST_WORD_MS} ms after the question (goal: under 10 ms); ${atOnce.toFixed(1)} ms when it comes at once`,
  );

  // Streaming cost, beside an idle session of the same length.
  const text = markdownAnswer(4096);
  const pieceBytes = Math.ceil(Buffer.byteLength(text) / 400);
  const pieces = Math.ceil(Buffer.byteLength(text) / pieceBytes);
  const gapMs = Math.round(8000 / (pieces - 1));

  let cpu0 = mainThreadCpuMs(webPid);
  let t0 = performance.now();
  await new Promise((resolve) => setTimeout(resolve, 8000));
  const idleShare = (mainThreadCpuMs(webPid) - cpu0) / (performance.now() - t0);

  await admin("POST", "/ai/faults", { path: "/ai/chat-stream", text, pieceBytes, gapMs, times: 1 });
  await p.execute("window.__painted = []; window.__decoded = []");
  cpu0 = mainThreadCpuMs(webPid);
  t0 = performance.now();
  await ask(p, "The long one?");
  const entry = await sentAnswer("The long one?");
  await waitFor(async () => (await shownAnswer(p)).includes(LAST_WORDS), { what: "the whole long answer on screen" });
  const streamShare = (mainThreadCpuMs(webPid) - cpu0) / (performance.now() - t0);
  // The first frame that paints the whole text.
  const painted = await p.execute("return window.__painted");
  const lastPaint = painted.find(([length]) => length === painted.at(-1)[0]);
  console.log(
    `overlay streaming cost, 4 KB Markdown in ${pieces} pieces over ${((entry.lastPieceAt - entry.firstPieceAt) / 1000).toFixed(1)} s: page main thread ${(100 * streamShare).toFixed(1)} % of wall time, idle session ${(100 * idleShare).toFixed(1)} % (goal: under 20 %)`,
  );
  const decoded = await p.execute("return window.__decoded");
  console.log(
    `overlay streaming, last piece sent to painted: ${lastPaint ? (lastPaint[1] - entry.lastPieceAt).toFixed(1) : "never"} ms, of which sent to decoded in the page ${(decoded.at(-2) - entry.lastPieceAt).toFixed(1)} ms (goal: painted within one frame of its arrival, 16.7 ms)`,
  );
} finally {
  await admin("DELETE", "/ai/faults").catch(() => {});
  await p.stop();
}
