// The helpers the end-to-end tests stand on: the driver's answers read as
// the protocol means them, and a room whose microphone carries long speech.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { speechFile, startRoom } from "./sound.mjs";

test("a page's value that carries an error text is a value; a script that fails is the driver's error", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  assert.deepEqual(await p.execute('return {error: "Load failed", message: "from the page"}'), {
    error: "Load failed",
    message: "from the page",
  });
  await assert.rejects(
    p.execute('throw new Error("broken on purpose")'),
    /^Error: javascript error: .*broken on purpose/,
  );
});

const RATE = 16000;
// Samples above the room's faint noise: the voice.
const VOICE_LEVEL = 1000;

// The seconds from the first to the last sample of the voice in 16-bit PCM at 16 kHz.
function voiceSpan(pcm) {
  const samples = new Int16Array(pcm.buffer, pcm.byteOffset, Math.floor(pcm.length / 2));
  const loud = (i) => Math.abs(samples[i]) > VOICE_LEVEL;
  let first = 0;
  while (first < samples.length && !loud(first)) first += 1;
  let last = samples.length - 1;
  while (last > first && !loud(last)) last -= 1;
  return { start: first / RATE, end: last / RATE, seconds: (last - first) / RATE, total: samples.length / RATE };
}

test("the room's microphone carries speech longer than 33 s, all of it", { timeout: 180000 }, async (t) => {
  const room = await startRoom();
  t.after(() => room.stop());
  const words =
    "alpha bravo charlie delta echo foxtrot golf hotel india juliet kilo lima mike november oscar papa quebec romeo sierra tango uniform victor whiskey xray yankee".split(
      " ",
    );
  const said = join(room.dir, "said.raw");
  execFileSync("sox", [speechFile(room.dir, "said", words), "-r", String(RATE), "-c", "1", "-b", "16", said]);
  const spoken = voiceSpan(readFileSync(said));
  assert.ok(spoken.seconds > 33, `the speech lasts ${spoken.seconds} s`);

  const heard = join(room.dir, "heard.raw");
  const recorder = spawn(
    "parec",
    ["--device=mic", "--raw", "--format=s16le", `--rate=${RATE}`, "--channels=1", "--latency-msec=20", heard],
    { env: { ...process.env, PULSE_SERVER: room.server }, stdio: "ignore" },
  );
  t.after(() => recorder.kill("SIGTERM"));
  await waitFor(() => statSync(heard, { throwIfNoEntry: false })?.size > 0, { what: "the recording" });
  await room.speakToMicrophone(words);
  // Recorded until a second of the room's noise follows the voice.
  await waitFor(
    () => {
      const span = voiceSpan(readFileSync(heard));
      return span.seconds > 0 && span.total - span.end > 1;
    },
    { what: "the end of the voice in the recording", timeout: 20000 },
  );
  const recorded = voiceSpan(readFileSync(heard));
  assert.ok(
    Math.abs(recorded.seconds - spoken.seconds) < 0.05,
    `recorded ${recorded.seconds} s of ${spoken.seconds} s`,
  );
});
