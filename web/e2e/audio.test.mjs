// The audio engine in Debian's Chromium, with the browser's own microphone
// and Web Audio: the fake microphone plays a WAV file of one tone, the test
// plays the native side (a stub bridge) and sends "system-audio-pcm" events
// of a second tone. It needs
//   QUORIX_E2E_AUDIO_HARNESS_URL  the built harness page (e2e/audio-harness),
//                                 served over http on 127.0.0.1;
// e2e/run-local.sh builds and serves it. `sox` makes the microphone's files.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { chromium } from "playwright-core";
import { CHROMIUM, CHROMIUM_ARGS } from "./browser.mjs";

const HARNESS_URL = process.env.QUORIX_E2E_AUDIO_HARNESS_URL;
const TIMEOUT = 20_000;

const RATE = 16_000;
const CHUNK_SAMPLES = 11_200;
const MIC_HZ = 440; // 308 whole periods in a chunk
const MIC_LEVEL = 0.25 * 32767;
const SYSTEM_HZ = 1000; // 700 whole periods in a chunk
const SYSTEM_LEVEL = 6000;

function isLocal(url) {
  const { protocol, hostname } = new URL(url);
  return protocol === "data:" || ((protocol === "http:" || protocol === "https:") && hostname === "127.0.0.1");
}

/** One 0.7 s system-audio chunk of the second tone, as the native side sends it. */
function systemChunkBase64(level) {
  const samples = new Int16Array(CHUNK_SAMPLES);
  for (let n = 0; n < CHUNK_SAMPLES; n++)
    samples[n] = Math.round(level * Math.sin((2 * Math.PI * SYSTEM_HZ * n) / RATE));
  return Buffer.from(samples.buffer).toString("base64");
}

/** The amplitude of one frequency over samples that hold whole periods of it. */
function amplitude(samples, hz) {
  let re = 0;
  let im = 0;
  for (let n = 0; n < samples.length; n++) {
    const phase = (2 * Math.PI * hz * n) / RATE;
    re += samples[n] * Math.cos(phase);
    im -= samples[n] * Math.sin(phase);
  }
  return (2 * Math.hypot(re, im)) / samples.length;
}

/**
 * The level of a tone in a chunk, relative to `level`: the median over
 * 25 ms windows (whole periods of both tones), so that a buffer the fake
 * microphone drops or repeats on a busy machine, which breaks the tone's
 * phase for a moment, does not count against the chunk.
 */
function relativeLevel(samples, hz, level) {
  const WINDOW = 400;
  const levels = [];
  for (let start = 0; start + WINDOW <= samples.length; start += WINDOW) {
    levels.push(amplitude(samples.subarray(start, start + WINDOW), hz) / level);
  }
  levels.sort((a, b) => a - b);
  return levels[Math.floor(levels.length / 2)];
}

/** Checks the header of a transcription WAV and gives its samples. */
function wavSamples(bytes) {
  const buf = Buffer.from(bytes);
  assert.equal(buf.length, 22_444);
  assert.equal(buf.toString("latin1", 0, 4), "RIFF");
  assert.equal(buf.readUInt32LE(4), 22_436);
  assert.equal(buf.toString("latin1", 8, 16), "WAVEfmt ");
  assert.deepEqual(
    [buf.readUInt16LE(20), buf.readUInt16LE(22), buf.readUInt32LE(24), buf.readUInt16LE(34)],
    [1, 1, RATE, 16],
  );
  assert.equal(buf.toString("latin1", 36, 40), "data");
  assert.equal(buf.readUInt32LE(40), 22_400);
  return new Int16Array(buf.buffer.slice(buf.byteOffset + 44, buf.byteOffset + buf.length));
}

/** Stands in for the desktop shell's script message handler: events subscribe, capture starts and stops. */
function installStubBridge() {
  window.__nativeCalls = [];
  const postMessage = async ({ cmd, args }) => {
    window.__nativeCalls.push(cmd);
    if (cmd === "plugin:event|listen") return args.handler;
    if (["plugin:event|unlisten", "start_system_audio", "stop_system_audio"].includes(cmd)) return null;
    throw `Command ${cmd} not found`;
  };
  window.webkit = { messageHandlers: { quorix: { postMessage } } };
}

/** Sends one system-audio chunk every 0.7 s of wall time, catching up when a timer runs late. */
function playSystemAudio(pcm16B64) {
  const started = performance.now();
  let sent = 0;
  window.__systemAudio = setInterval(() => {
    while (sent * 700 <= performance.now() - started) {
      window.__quorix_event("system-audio-pcm", { pcm16B64 });
      sent++;
    }
  }, 50);
}

/** The harness page in a browser whose microphone plays `micWav`. */
class Browser {
  constructor(micWav) {
    this.micWav = micWav;
    this.pageErrors = [];
  }

  async open() {
    this.browser = await chromium.launch({
      executablePath: CHROMIUM,
      headless: true,
      args: [
        ...CHROMIUM_ARGS,
        "--use-fake-ui-for-media-stream",
        "--use-fake-device-for-media-stream",
        `--use-file-for-fake-audio-capture=${this.micWav}`,
        // The desktop shell lets pages play and capture without a gesture.
        "--autoplay-policy=no-user-gesture-required",
        "--disable-background-timer-throttling",
        "--disable-renderer-backgrounding",
      ],
    });
    const context = await this.browser.newContext();
    await context.route("**/*", (route) =>
      isLocal(route.request().url()) ? route.continue() : route.abort("internetdisconnected"),
    );
    await context.addInitScript(installStubBridge);
    this.page = await context.newPage();
    this.page.setDefaultTimeout(TIMEOUT);
    this.page.on("pageerror", (error) => this.pageErrors.push(error.message));
    await this.page.goto(HARNESS_URL);
    await this.page.waitForFunction(() => window.audioHarness !== undefined);
    return this;
  }

  snapshot() {
    return this.page.evaluate(() => window.audioHarness.snapshot());
  }

  /** Polls the harness until `probe(snapshot)` holds. */
  async until(probe, what) {
    const deadline = Date.now() + TIMEOUT;
    for (;;) {
      const snapshot = await this.snapshot();
      if (probe(snapshot)) return snapshot;
      assert.ok(Date.now() < deadline, `timed out waiting for ${what}: ${JSON.stringify(snapshot)}`);
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }

  async wavs(from) {
    return (await this.page.evaluate((n) => window.audioHarness.wavs(n), from)).map(wavSamples);
  }

  nativeCalls() {
    return this.page.evaluate(() => window.__nativeCalls);
  }

  async close() {
    await this.browser?.close();
  }
}

describe("the audio engine in Chromium", { concurrency: false }, () => {
  let dir;
  const browsers = [];

  before(async () => {
    assert.ok(HARNESS_URL, "QUORIX_E2E_AUDIO_HARNESS_URL must name the served harness page");
    dir = await mkdtemp(join(tmpdir(), "quorix-audio-e2e-"));
    // 10 s hold whole periods of the tone, so the looping file stays continuous.
    execFileSync("sox", [
      "-D",
      "-n",
      "-r",
      "48000",
      "-c",
      "1",
      "-b",
      "16",
      join(dir, "tone.wav"),
      "synth",
      "10",
      "sine",
      String(MIC_HZ),
      "vol",
      "0.25",
    ]);
    execFileSync("sox", [
      "-D",
      "-n",
      "-r",
      "48000",
      "-c",
      "1",
      "-b",
      "16",
      join(dir, "silence.wav"),
      "trim",
      "0",
      "10",
    ]);
  });

  after(async () => {
    for (const browser of browsers) await browser.close();
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it("mixes the microphone and the computer's audio at 0.75 each, and revives an ended track", async () => {
    const browser = await new Browser(join(dir, "tone.wav")).open();
    browsers.push(browser);
    const { page } = browser;

    assert.equal(await page.evaluate(() => window.audioHarness.start()), true);
    await page.evaluate(playSystemAudio, systemChunkBase64(SYSTEM_LEVEL));
    let snapshot = await browser.snapshot();
    // The start reports these two. Each result merged since (the microphone's
    // audio flows from the moment its graph opens, and a busy machine may take
    // 0.7 s to get here) repeats the status of that moment once.
    const { statuses, transcripts } = snapshot;
    assert.equal(statuses.length, 2 + transcripts, JSON.stringify(snapshot));
    assert.deepEqual(
      statuses.filter((status, i) => status !== statuses[i - 1]),
      ["Live transcription…", "Mic + system audio…"],
      JSON.stringify(statuses),
    );
    assert.deepEqual(snapshot.contextRates, [RATE]);

    // The first chunk may hold microphone audio from before the computer's audio began.
    snapshot = await browser.until((s) => s.wavCount >= 6, "six chunks");
    const chunks = await browser.wavs(1);
    for (const [i, samples] of chunks.entries()) {
      const mic = relativeLevel(samples, MIC_HZ, MIC_LEVEL);
      const system = relativeLevel(samples, SYSTEM_HZ, SYSTEM_LEVEL);
      assert.ok(Math.abs(mic - 0.75) < 0.03, `chunk ${i + 1}: the microphone's tone at ${mic.toFixed(3)} of its level`);
      assert.ok(Math.abs(system - 0.75) < 0.03, `chunk ${i + 1}: the system tone at ${system.toFixed(3)} of its level`);
    }
    assert.match(snapshot.transcript, /^part 1 heard part 2 heard/);
    assert.deepEqual(snapshot.errors, []);

    // A microphone that goes away: the watchdog reports it and builds a new graph on a new track.
    await page.evaluate(() => window.audioHarness.endTrack());
    snapshot = await browser.until(
      (s) => s.micRequests === 2 && s.contextRates.length === 2,
      "a second microphone and a second graph",
    );
    assert.ok(snapshot.statuses.includes("Reconnecting mic…"), JSON.stringify(snapshot.statuses));
    assert.equal(snapshot.contextRates[1], RATE);
    const reopened = snapshot.wavCount;
    await browser.until((s) => s.wavCount >= reopened + 3, "chunks from the new graph");
    const [last] = (await browser.wavs(reopened + 2)).slice(-1);
    assert.ok(
      Math.abs(relativeLevel(last, MIC_HZ, MIC_LEVEL) - 0.75) < 0.03,
      "the new track's tone reaches the chunks",
    );

    await page.evaluate(() => clearInterval(window.__systemAudio));
    await page.evaluate(() => window.audioHarness.stop());
    snapshot = await browser.snapshot();
    assert.equal(snapshot.isListening, false);
    assert.equal(snapshot.lastListening, false);
    assert.equal((await browser.nativeCalls()).at(-1), "stop_system_audio");
    assert.deepEqual(snapshot.errors, []);
    assert.deepEqual(browser.pageErrors, []);
  });

  it("sends nothing while everything is silent", async () => {
    const browser = await new Browser(join(dir, "silence.wav")).open();
    browsers.push(browser);
    const { page } = browser;

    assert.equal(await page.evaluate(() => window.audioHarness.start()), true);
    await page.evaluate(playSystemAudio, systemChunkBase64(0));
    // Audio flows: every piece of mixed audio reports listening (about four a second).
    const started = await browser.snapshot();
    await browser.until((s) => s.listeningReports >= started.listeningReports + 12, "mixed audio");
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const snapshot = await browser.snapshot();
    assert.equal(snapshot.wavCount, 0);
    assert.ok(snapshot.lastLevel < 0.001, `level ${snapshot.lastLevel}`);
    assert.deepEqual(snapshot.errors, []);
    await page.evaluate(() => window.audioHarness.stop());
    assert.equal((await browser.snapshot()).wavCount, 0);
    assert.deepEqual(browser.pageErrors, []);
  });
});
