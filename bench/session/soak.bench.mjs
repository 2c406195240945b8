// bench-timeout-s: 900
// A 10-minute session of the real program with continuous speech, in a room
// with a private sound server and against the local cloud: a voice talks
// without pause through the computer's output (captured, mixed, cut into
// chunks and sent like any speech), the microphone hears the room's hiss,
// and the local cloud answers every chunk with a numbered sentence, so the
// transcript grows all the time without a recogniser's cost. One line: the
// memory (proportional set size) of the program and its web and network
// processes at minute 1 and at minute 10 (goal: growth under 10 %).
import { Program, sleep, waitFor } from "../../tests/e2e/harness.mjs";
import { admin, cloud } from "../../tests/e2e/cloud.mjs";
import { newAccount, openOverlay, signIn, transcriptLines } from "../../tests/e2e/session.mjs";
import { speechFile, startRoom } from "../../tests/e2e/sound.mjs";

if (!cloud) {
  console.error("soak.bench: no local cloud (QUORIX_LOCALCLOUD_INFO) in this run");
  process.exit(1);
}

const MINUTE_MS = 60_000;
const MINUTES = 10;
const MIB = 1024 * 1024;
const TALK = [
  "A closure keeps the variables of the scope it was made in",
  "even after that scope has returned",
  "the event loop takes one task at a time from its queue",
  "and a promise settles once and only once",
  "an index speeds up reading at the cost of every write",
];

// The number of the last sentence on screen.
const lastSentence = async (p) => Number(/Sentence (\d+)\D*$/.exec((await transcriptLines(p)).join(" "))?.[1] ?? 0);

const room = await startRoom();
const { email, password } = await newAccount(admin, "soak");
await admin("DELETE", "/ai/faults");
await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "Sentence {n} of the talk goes on and on." });
const p = await new Program({ args: ["--real-capture-devices"], env: { PULSE_SERVER: room.server } }).start();
let talking = true;
try {
  await signIn(p, email, password);
  await openOverlay(p);
  await waitFor(() => p.execute('return !!document.querySelector(".overlay-dot.live")'), { what: "listening" });

  // The talk, about 20 s long, played again and again without a pause.
  const talk = speechFile(room.dir, "talk", TALK);
  const talker = (async () => {
    while (talking) await room.playToComputer(talk);
  })();

  const started = Date.now();
  const at = (minute) => sleep(Math.max(0, started + minute * MINUTE_MS - Date.now()));
  await at(1);
  const first = p.treePss();
  const sentencesFirst = await lastSentence(p);
  await at(MINUTES);
  const last = p.treePss();
  const sentencesLast = await lastSentence(p);
  talking = false;
  await talker;

  if (sentencesLast <= sentencesFirst)
    throw new Error(`the transcript stopped growing: ${sentencesFirst} then ${sentencesLast} sentences`);
  const growth = (100 * (last - first)) / first;
  console.log(
    `session soak, ${MINUTES} minutes of continuous speech: program and web processes ${(first / MIB).toFixed(0)} MiB at minute 1, ${(last / MIB).toFixed(0)} MiB at minute ${MINUTES} (${growth >= 0 ? "+" : ""}${growth.toFixed(1)} %; transcript ${sentencesFirst} then ${sentencesLast} sentences) (goal: growth under 10 %)`,
  );
} finally {
  talking = false;
  await admin("DELETE", "/ai/faults").catch(() => {});
  await p.stop();
  await room.stop();
}
