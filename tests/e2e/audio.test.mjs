// System audio in the real program: with a private sound server whose output
// plays a tone, the page starts the capture and receives 0.7 s chunks.
import { test } from "node:test";
import assert from "node:assert/strict";
import { spawn, execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { startSoundServer } from "./sound.mjs";

// The names of the threads of process `pid`.
function threadNames(pid) {
  const names = [];
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      names.push(readFileSync(`/proc/${pid}/task/${task}/comm`, "utf8").trim());
    } catch {
      /* ended meanwhile */
    }
  }
  return names;
}

test("start_system_audio streams the computer's audio to the page as chunks", async (t) => {
  const sound = startSoundServer();
  t.after(() => sound.stop());
  await sound.ready();
  const tone = join(mkdtempSync(join(tmpdir(), "quorix-tone-")), "tone.wav");
  execFileSync("sox", ["-n", "-r", "48000", "-c", "2", tone, "synth", "30", "sine", "1000", "vol", "0.5"]);
  const player = spawn("paplay", [tone], { env: { ...process.env, PULSE_SERVER: sound.server }, stdio: "ignore" });
  t.after(() => player.kill("SIGTERM"));

  const p = await new Program({ env: { PULSE_SERVER: sound.server } }).start();
  t.after(() => p.stop());
  const started = await p.cmd("POST", "/execute/async", {
    script: `const done = arguments[0];
      window.__chunks = [];
      const prev = window.__quorix_event;
      window.__quorix_event = (n, payload) => { if (n === 'system-audio-pcm') window.__chunks.push(payload.pcm16B64.length); if (prev) prev(n, payload); };
      const h = window.webkit.messageHandlers.quorix;
      h.postMessage({cmd: 'plugin:event|listen', args: {event: 'system-audio-pcm', handler: 900002}})
        .then(() => h.postMessage({cmd: 'start_system_audio', args: {}}))
        .then((v) => done({ok: true, v}), (e) => done({ok: false, e: String(e && e.message || e)}));`,
    args: [],
  });
  assert.deepEqual(started, { ok: true, v: null });
  await waitFor(async () => (await p.execute("return window.__chunks.length")) >= 3, { what: "three chunks" });
  const lengths = await p.execute("return window.__chunks");
  assert.ok(
    lengths.every((n) => n === 29868),
    JSON.stringify(lengths),
  );
  assert.ok(threadNames(p.pid()).includes("wasapi-loopback"), "the capture thread runs");
  assert.deepEqual(await p.invoke("stop_system_audio"), { ok: true, value: null });
  // The stop has joined the capture thread: nothing is left to send a chunk.
  assert.ok(!threadNames(p.pid()).includes("wasapi-loopback"), `threads after the stop: ${threadNames(p.pid())}`);
  // A chunk sent just before the stop may still be on its way; one round
  // trip through the program later, the count stays.
  const after = await p.execute("return window.__chunks.length");
  await p.invoke("plugin:deep-link|get_current");
  assert.equal(await p.execute("return window.__chunks.length"), after, "no chunks after the stop");
});
