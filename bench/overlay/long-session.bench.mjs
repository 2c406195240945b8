// bench-timeout-s: 900
// A long session in the real program against the local cloud: continuous
// speech at 150 words a minute, so the overlay holds the whole transcript
// in one line that grows with every transcription. Each change is timed
// from the moment the page has the transcription's text to the moment the
// page's layout holds it, at 10 minutes, 1 hour and 3 hours of transcript;
// then, with the 3-hour transcript on screen, typed questions are answered
// and each answer's first piece is timed from the local cloud's send to the
// frame that paints it. Prints (figures in ms):
//   long_session_change_ms_median_10min N
//   long_session_change_ms_median_3h N   (goal: at most 1.5 × the 10-minute median)
//   long_session_change_ms_worst_3h N    (goal: under 16 ms, one frame)
//   long_session_answer_paint_ms_median_3h N   (goal: under 10 ms)
// The 1-hour median and the run's progress go to stderr.
//
// Speech is the session's own audio (the automation's stand-in microphone)
// cut into 0.7 s chunks and sent for transcription as in use; the local
// cloud answers each chunk with scripted words instead of recognising it.
// Between the measured stretches it answers with a whole page of words per
// chunk, so that hours of transcript build up in a minute or two.
import { Program, waitFor } from "../../tests/e2e/harness.mjs";
import { admin, cloud } from "../../tests/e2e/cloud.mjs";
import { clickButton, newAccount, openOverlay, signIn } from "../../tests/e2e/session.mjs";
import { firstPieceToPaint, median, watchAnswer, watchFrames } from "./answer-paint.mjs";

if (!cloud) {
  console.error("long-session.bench: no local cloud (QUORIX_LOCALCLOUD_INFO) in this run");
  process.exit(1);
}

const WORDS_PER_MINUTE = 150;
// A chunk is 0.7 s of speech: 1.75 words at that pace. Every chunk here
// brings two, as a recogniser rounds.
const SPEECH = "point {n}";
const CHANGES_MEASURED = 40;
// At most this many words per chunk while the transcript builds up (a
// thirtieth of the stage's words, so that it ends near its length).
const FILL_WORDS_PER_CHUNK = 300;
const ANSWERS = 9;
const MODEL_FIRST_WORD_MS = 300;
const STAGES = [
  ["10min", 10],
  ["1h", 60],
  ["3h", 180],
];

// Words as people say them, drawn with a fixed seed: no caption credits or
// web addresses (the transcription filter would drop them), and varied
// enough that the filter does not take a page of them for a loop.
const VOCABULARY = `the of and to a in that is was it for on with as be at by this had not are but from or have
an they which one you were all there would their we been has when who will more no if out so said what up its about
into than them can only other new some could time these two may then do first any my now such like our over even most
made after also did many before must through back years where much your way well down should because each just those
people how too little state good very make world still own see work long get here between both life being under never
day same another know while last might great old year off come since against go came right used take three service
customer release quarter budget design review database latency question answer product market meeting project schedule
closure promise interface deploy rollback incident metric dashboard feature request engineer manager team roadmap
estimate risk contract invoice migration cluster storage network security password account session transcript window
overlay screen button keyboard question interview candidate experience weekend morning evening tomorrow yesterday`
  .split(/\s+/)
  .filter(Boolean);

function pageOfWords(count, seed) {
  let state = seed;
  const next = () => {
    state = (state * 1103515245 + 12345) & 0x7fffffff;
    return state / 0x7fffffff;
  };
  const words = [];
  for (let i = 0; i < count; i += 1) {
    let word = VOCABULARY[Math.floor(next() * VOCABULARY.length)];
    if (i === 0 || words[i - 1].endsWith(".")) word = word[0].toUpperCase() + word.slice(1);
    if (next() < 0.09) word += next() < 0.8 ? "." : next() < 0.5 ? "," : "?";
    words.push(word);
  }
  // The chunk number keeps each page apart from the one before.
  return `${words.join(" ")} page {n}`;
}

// In the page: the time each transcription's text was read (the change
// begins), and, once the transcript list in the DOM has changed, the time its
// layout is done, which the observer forces when the page has not done it
// already. window.__changes holds the durations; window.__words counts the
// words of the texts read; window.__waited the changes drawn in an animation
// frame's callback (they waited for that frame: the overlay draws once a
// frame, and another change had been drawn since the last one), and
// window.__waitedAt their places in window.__changes.
const WATCH_CHANGES = `
  window.__changes = [];
  window.__words = 0;
  const arrived = [];
  const json = Response.prototype.json;
  Response.prototype.json = function () {
    const result = json.call(this);
    if (this.url.includes('/ai/transcribe')) {
      result.then((body) => {
        const text = String(body?.text ?? '').trim();
        if (!text) return;
        arrived.push(performance.now());
        window.__words += text.split(/\\s+/).length;
      }, () => {});
    }
    return result;
  };
  window.__waited = 0;
  window.__waitedAt = [];
  const list = document.querySelector('.overlay-lines');
  // A text that came before the text of an earlier chunk waits for it (the
  // transcript keeps the order of speech): the change is timed from the
  // text that completed it, the last one read.
  new MutationObserver(() => {
    if (arrived.length === 0) return;
    list.lastElementChild.getBoundingClientRect();
    const done = performance.now();
    if (window.__inFrame) {
      window.__waited += 1;
      window.__waitedAt.push(window.__changes.length);
    }
    window.__changes.push(done - arrived.at(-1));
    arrived.length = 0;
  }).observe(list, { subtree: true, childList: true, characterData: true });
  return true;`;

const wordsShown = (p) => p.execute("return window.__words");

async function speak(text) {
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text });
}

/**
 * Lets the transcript grow to about `minutes` of speech, a page of words per
 * chunk, then goes back to the speaking pace. The chunks out when the page
 * size is reached still bring a page each.
 */
async function fillTo(p, minutes) {
  const target = minutes * WORDS_PER_MINUTE;
  if ((await wordsShown(p)) < target) {
    await speak(pageOfWords(Math.min(FILL_WORDS_PER_CHUNK, Math.round(target / 30)), minutes));
    await waitFor(async () => (await wordsShown(p)) >= target, {
      what: `${minutes} minutes of transcript`,
      timeout: 300000,
      interval: 250,
    });
  }
  await speak(SPEECH);
}

/** The durations of the next `count` changes at the speaking pace. */
async function measureChanges(p, count) {
  await p.execute("window.__changes = []; window.__waited = 0; window.__waitedAt = []");
  await waitFor(async () => (await p.execute("return window.__changes.length")) >= count, {
    what: `${count} transcript changes`,
    timeout: 120000,
  });
  return (await p.execute("return window.__changes")).slice(0, count);
}

const { email, password } = await newAccount(admin, "long");
await admin("DELETE", "/ai/faults");
const p = await new Program().start();
try {
  await signIn(p, email, password);
  // Nothing is heard until the page watches for it.
  await speak("");
  await openOverlay(p);
  await clickButton(p, "Chat");
  await waitFor(() => p.execute('return !!document.querySelector(".overlay-chat-input")'), { what: "the chat row" });
  await watchFrames(p);
  await p.execute(WATCH_CHANGES);
  await watchAnswer(p);

  // The same answers at the start of the session, for comparison.
  await speak(SPEECH);
  const paintsAtStart = await firstPieceToPaint(p, {
    count: ANSWERS,
    firstByteDelayMs: MODEL_FIRST_WORD_MS,
    label: " at the start",
  });
  console.error(
    `long-session: answer first piece to painted at the start, median ${median(paintsAtStart).toFixed(1)} ms`,
  );

  const figures = {};
  for (const [name, minutes] of STAGES) {
    await fillTo(p, minutes);
    // The pages still out come in first.
    await measureChanges(p, 6);
    const changes = await measureChanges(p, CHANGES_MEASURED);
    figures[name] = { median: median(changes), worst: Math.max(...changes) };
    const waited = await p.execute("return window.__waited");
    const waitedAt = new Set(await p.execute("return window.__waitedAt"));
    console.error(
      `long-session: ${name} (${await wordsShown(p)} words): change to layout done, median ${figures[name].median.toFixed(1)} ms, worst ${figures[name].worst.toFixed(1)} ms; ${waited} of the changes waited for a frame (marked "f"); all: ${changes.map((ms, i) => `${ms.toFixed(0)}${waitedAt.has(i) ? "f" : ""}`).join(" ")}`,
    );
  }
  const lines = await p.execute('return document.querySelectorAll(".overlay-line").length');
  if (lines !== 1) console.error(`long-session: the transcript shows ${lines} lines, not one`);

  // Speech goes on while the answers come.
  const paints = await firstPieceToPaint(p, {
    count: ANSWERS,
    firstByteDelayMs: MODEL_FIRST_WORD_MS,
    label: " of a long session",
  });

  console.error(
    `long-session: answer first piece to painted at 3 h: ${paints.map((ms) => ms.toFixed(0)).join(", ")} ms`,
  );
  console.log(`long_session_change_ms_median_10min ${figures["10min"].median.toFixed(1)}`);
  console.log(`long_session_change_ms_median_3h ${figures["3h"].median.toFixed(1)}`);
  console.log(`long_session_change_ms_worst_3h ${figures["3h"].worst.toFixed(1)}`);
  console.log(`long_session_answer_paint_ms_median_3h ${median(paints).toFixed(1)}`);
} finally {
  await admin("DELETE", "/ai/faults").catch(() => {});
  await p.stop();
}
