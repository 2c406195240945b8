// Transcript lag in the real program, in a room with a private sound server
// and against the local cloud, which recognises the words with pocketsphinx:
// a word is spoken through the computer's output (its end on the sink is when
// the player has drained it) and the frame that paints it in the overlay's
// transcript is timed. One line: the lag beside the audio engine's chunk
// length plus the local cloud's own time for the transcription that carried
// the word (goal: under 50 ms beyond those two), the median and the worst of
// the words heard.
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { Program, sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { admin, cloud } from "../../tests/e2e/cloud.mjs";
import { newAccount, openOverlay, signIn } from "../../tests/e2e/session.mjs";
import { speechFile, startRoom } from "../../tests/e2e/sound.mjs";

if (!cloud) {
  console.error("transcript-lag.bench: no local cloud (QUORIX_LOCALCLOUD_INFO) in this run");
  process.exit(1);
}

// The audio engine's chunk: 0.7 s of 16 kHz audio.
const CHUNK_MS = 700;
// Words that pocketsphinx makes out of espeak's voice once its vocabulary is limited to them.
const WORDS = [
  "orange",
  "yesterday",
  "window",
  "yellow",
  "coffee",
  "guitar",
  "mountain",
  "rabbit",
  "kitchen",
  "tomato",
];
const ROUNDS = 2;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// Records every frame that paints a change of the transcript: window.__frames
// holds [its text, the paint time by the wall clock, as the local cloud reads it].
const WATCH_TRANSCRIPT = `
  window.__frames = [];
  let pending = false;
  new MutationObserver(() => {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      const text = [...document.querySelectorAll('.overlay-line-text')].map((e) => e.textContent).join(' ');
      window.__frames.push([text.toLowerCase(), Date.now()]);
    });
  }).observe(document.querySelector('.overlay-lines'), { subtree: true, childList: true, characterData: true });
  return true;`;

const count = (text, word) => text.split(word).length - 1;

const room = await startRoom();
const { email, password } = await newAccount(admin, "lag");
await admin("DELETE", "/ai/faults");
await admin("POST", "/ai/vocabulary", { words: WORDS });
const p = await new Program({ args: ["--real-capture-devices"], env: { PULSE_SERVER: room.server } }).start();
try {
  await signIn(p, email, password);
  await openOverlay(p);
  await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: "listening" });
  await p.execute(WATCH_TRANSCRIPT);

  // Each word alone, without the silence espeak-ng leaves after it, so the
  // player ends where the word ends.
  const files = Object.fromEntries(
    WORDS.map((word) => {
      const file = join(room.dir, `lag-${word}.wav`);
      execFileSync("sox", [
        speechFile(room.dir, `lag-raw-${word}`, [word]),
        file,
        "reverse",
        "silence",
        "1",
        "0.01",
        "0.1%",
        "reverse",
      ]);
      return [word, file];
    }),
  );

  const lags = [];
  const beyond = [];
  const transcription = [];
  const painting = [];
  for (let round = 0; round < ROUNDS; round += 1) {
    for (const word of WORDS) {
      const frames = await p.execute("return window.__frames");
      const before = count(frames.at(-1)?.[0] ?? "", word);
      await p.execute("window.__frames = []");
      await room.playToComputer(files[word]);
      const ended = Date.now();
      const painted = await waitFor(
        async () => (await p.execute("return window.__frames")).find(([text]) => count(text, word) > before),
        { what: `"${word}" on screen`, timeout: 5000 },
      ).catch(() => null);
      // Words cut in two by a chunk's edge are not recognised: those are left out.
      if (painted) {
        const paintedAt = painted[1];
        // The transcription that carried the word: the last one answered before the paint.
        const { requests } = await admin("GET", "/requests?path=/ai/transcribe&limit=20");
        const carrier = requests.filter((r) => r.lastPieceAt <= paintedAt).at(-1);
        const ownMs = carrier.lastPieceAt - Date.parse(carrier.at);
        lags.push(paintedAt - ended);
        transcription.push(ownMs);
        painting.push(paintedAt - carrier.lastPieceAt);
        beyond.push(paintedAt - ended - CHUNK_MS - ownMs);
      }
      // Silence between words, so each is a chunk of its own.
      await sleep(1500);
    }
  }
  if (lags.length === 0) throw new Error("no word reached the transcript");
  console.log(
    `transcript lag, end of a word on the sink to painted: median ${median(lags).toFixed(0)} ms = chunk ${CHUNK_MS} ms + local cloud transcription ${median(transcription).toFixed(0)} ms + ${median(beyond).toFixed(0)} ms beyond (worst ${Math.max(...beyond).toFixed(0)} ms; answer out to painted median ${median(painting).toFixed(0)} ms) over ${lags.length} of ${ROUNDS * WORDS.length} words heard (goal: under 50 ms beyond chunk + transcription)`,
  );
} finally {
  await admin("DELETE", "/ai/vocabulary").catch(() => {});
  await p.stop();
  await room.stop();
}
