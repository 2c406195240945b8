import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke, listen } from "../bridge";
import { deferred, type Deferred } from "../test/deferred";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { AmbientTranscriber, int16ToBytes, type AudioSeams, type PlatformName } from "./index";

/** 0.7 s at 16 kHz. */
const CHUNK_SAMPLES = 11_200;
const EVENT = "system-audio-pcm";

/** Translated texts are marked, so tests can tell them from the English-only ones. */
const tr = (key: string) => `«${key}»`;

interface Request {
  wav: Uint8Array;
  answer: Deferred<string>;
}

/** The transcription function: records every WAV and answers when the test says so. */
class Transcriptions {
  readonly requests: Request[] = [];
  readonly fn = (wav: Uint8Array): Promise<string> => {
    const answer = deferred<string>();
    this.requests.push({ wav, answer });
    return answer.promise;
  };
  samples(i: number): Int16Array {
    const wav = this.requests[i].wav;
    return new Int16Array(wav.slice(44).buffer);
  }
}

let platform: FakeAudioPlatform;
let native: FakeNative;
let transcriptions: Transcriptions;
let engine: AmbientTranscriber;
let log: [string, unknown][];
let warnings: unknown[][];
let platformName: PlatformName;
let startSystemAudio: () => unknown;

const of = (name: string) => log.filter(([n]) => n === name).map(([, v]) => v);
const settle = () => vi.advanceTimersByTimeAsync(0);

/** Stops, and lets the clock run past the 21 s that outstanding requests may keep the stop's texts coming. */
async function stopAndWait(): Promise<void> {
  await engine.stop();
  await vi.advanceTimersByTimeAsync(21_000);
  await engine.settled();
}

function makeEngine(overrides: Partial<AudioSeams> = {}): AmbientTranscriber {
  const seams = fakeSeams(platform, {
    listen: (event, handler) => listen(event, handler),
    invoke: (command, args) => invoke(command, args),
    platform: () => platformName,
    translate: tr,
    warn: (...data) => warnings.push(data),
    ...overrides,
  });
  const e = new AmbientTranscriber(transcriptions.fn, seams);
  e.onTranscript = (text) => log.push(["transcript", text]);
  e.onError = (text) => log.push(["error", text]);
  e.onStatus = (text) => log.push(["status", text]);
  e.onListeningChanged = (on) => log.push(["listening", on]);
  e.onLevel = (level) => log.push(["level", level]);
  return e;
}

/** A float block whose 16-bit value, at 0.75 gain, is `mixed`. */
function micBlockFor(mixed: number, frames: number): Float32Array {
  const int = Math.ceil(mixed / 0.75);
  return new Float32Array(frames).fill((int + 0.5) / 32767);
}

/** Feeds `samples` microphone samples at 16 kHz in blocks of 4,096. */
function feedMic(block: (frames: number) => Float32Array, samples: number): void {
  for (let left = samples; left > 0; left -= 4096) {
    expect(platform.deliver(block(Math.min(4096, left)))).toBe(true);
  }
}

/** One mic-only chunk whose samples all read `mixed` after the 0.75 gain. */
function micChunk(mixed: number): void {
  feedMic((n) => micBlockFor(mixed, n), CHUNK_SAMPLES);
}

function systemEvent(value: number, samples: number): { pcm16B64: string } {
  const bytes = int16ToBytes(new Int16Array(samples).fill(value));
  return { pcm16B64: Buffer.from(bytes).toString("base64") };
}

function nativeCommands(): string[] {
  return native.calls.map((c) =>
    c.cmd === "plugin:event|listen" || c.cmd === "plugin:event|unlisten" ? `${c.cmd} ${String(c.args.event)}` : c.cmd,
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  platform = new FakeAudioPlatform();
  transcriptions = new Transcriptions();
  log = [];
  warnings = [];
  platformName = "linux";
  startSystemAudio = () => null;
  native = installFakeNative({
    start_system_audio: () => startSystemAudio(),
    stop_system_audio: () => null,
  });
  engine = makeEngine();
});

afterEach(async () => {
  await stopAndWait();
  vi.useRealTimers();
});

describe("start", () => {
  it("opens the raw microphone at 16 kHz, then the graph, then the computer's audio", async () => {
    expect(await engine.start()).toBe(true);
    expect(engine.isListening).toBe(true);
    expect(platform.micRequests).toEqual([
      {
        audio: {
          channelCount: 1,
          sampleRate: 16_000,
          echoCancellation: false,
          noiseSuppression: false,
          autoGainControl: false,
        },
        video: false,
      },
    ]);
    expect(platform.streams[0].tracks[0].applied).toEqual([
      { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    ]);
    const ctx = platform.contexts[0];
    expect(ctx.sampleRate).toBe(16_000);
    expect(ctx.state).toBe("running");
    const processor = ctx.processors[0];
    expect([processor.bufferSize, processor.inputChannels, processor.outputChannels]).toEqual([4096, 1, 1]);
    expect(processor.outputs.map((n) => (n as { kind?: string }).kind)).toEqual(["sink"]);
    expect(ctx.sources[0].stream).toBe(platform.streams[0]);
    expect(nativeCommands()).toEqual([`plugin:event|listen ${EVENT}`, "start_system_audio"]);
    expect(log).toEqual([
      ["listening", true],
      ["status", "«Live transcription…»"],
      ["listening", true],
      ["status", "Mic + system audio…"],
    ]);
  });

  it("goes on when a track refuses the processing constraints", async () => {
    platform.refuseTrackConstraints = true;
    expect(await engine.start()).toBe(true);
  });

  it.each([
    ["windows", "Mic only — could not capture Windows speaker / meeting audio"],
    ["linux", "Mic only — could not capture Windows speaker / meeting audio"],
    ["macos", "Mic only — enable Screen & System Audio Recording to hear this Mac"],
  ] as const)("on %s a refused system-audio start leaves the microphone alone", async (name, status) => {
    platformName = name;
    const text =
      "Could not capture Windows speaker / meeting audio. Check the default playback device and try again. (No default Windows playback device.)";
    startSystemAudio = () => {
      throw text;
    };
    expect(await engine.start()).toBe(true);
    expect(of("error")).toEqual([text]);
    expect(of("status").at(-1)).toBe(status);
    expect(warnings).toEqual([["[ambient] system audio unavailable:", text]]);
    // The subscription stays; nothing asks the native side to stop a capture that never started.
    await engine.stop();
    expect(nativeCommands()).toEqual([
      `plugin:event|listen ${EVENT}`,
      "start_system_audio",
      `plugin:event|unlisten ${EVENT}`,
    ]);
  });

  it("on a platform without the system-audio commands listens to the microphone only", async () => {
    platformName = "unknown";
    expect(await engine.start()).toBe(true);
    expect(of("status")).toEqual(["«Live transcription…»", "Listening (mic)…"]);
    expect(native.calls).toEqual([]);
    micChunk(1000);
    expect(transcriptions.requests).toHaveLength(1);
    await stopAndWait();
    expect(native.calls).toEqual([]);
  });

  it('reports "Microphone permission is required." when the microphone is refused', async () => {
    const refused = deferred();
    platform.micGate = refused.promise;
    const started = engine.start();
    refused.reject(new Error("NotAllowedError"));
    expect(await started).toBe(false);
    expect(log).toEqual([["error", "«Microphone permission is required.»"]]);
    expect(platform.contexts).toEqual([]);
    expect(native.calls).toEqual([]);
  });

  it("fails and releases the microphone when the graph cannot open", async () => {
    const broken = deferred();
    platform.resumeGate = broken.promise;
    const started = engine.start();
    broken.reject(new Error("device lost"));
    expect(await started).toBe(false);
    expect(engine.isListening).toBe(false);
    expect(of("error")).toEqual(["Could not open mic: device lost"]);
    expect(of("listening").at(-1)).toBe(false);
    expect(platform.openStreams).toEqual([]);
    expect(platform.openContexts).toEqual([]);
    expect(native.calls).toEqual([]);
  });

  it("falls back to the platform's rate and resamples the blocks to 16 kHz", async () => {
    platform.refuseRequestedRate = true;
    platformName = "unknown";
    await engine.start();
    expect(platform.contexts[0].sampleRate).toBe(48_000);
    // 9 blocks of 4,096 frames at 48 kHz give 9 × 1,365 samples: one chunk and 1,085 samples.
    for (let i = 0; i < 9; i++) platform.deliver(new Float32Array(4096).fill(0.1));
    expect(transcriptions.requests).toHaveLength(1);
    // 0.1 is 3,276 on the 16-bit scale, 2,457 after the 0.75 gain.
    expect(transcriptions.samples(0)[0]).toBe(2457);
  });
});

describe("mixing and sending", () => {
  it("mixes microphone and system audio at 0.75 each into 0.7 s WAV chunks", async () => {
    await engine.start();
    native.sendEvent(EVENT, systemEvent(2000, CHUNK_SAMPLES));
    feedMic((n) => new Float32Array(n).fill(4000.5 / 32767), CHUNK_SAMPLES);
    expect(transcriptions.requests).toHaveLength(1);
    const wav = transcriptions.requests[0].wav;
    expect(wav).toHaveLength(22_444);
    expect(String.fromCharCode(...wav.subarray(0, 4))).toBe("RIFF");
    expect(new Set(transcriptions.samples(0))).toEqual(new Set([4500]));
    expect(of("listening").every((v) => v === true)).toBe(true);
  });

  it("reports the smoothed microphone level on every block", async () => {
    platformName = "unknown";
    await engine.start();
    platform.deliver(new Float32Array(4096).fill(0.5));
    platform.deliver(new Float32Array(4096).fill(0.5));
    const levels = of("level") as number[];
    expect(levels[0]).toBeCloseTo(0.6, 6);
    expect(levels[1]).toBe(1);
  });

  it("takes in a system-audio chunk only when it carries Base64 PCM of 2 bytes or more", async () => {
    await engine.start();
    const reported: unknown[] = [];
    const onError = (e: ErrorEvent) => reported.push(e.error);
    window.addEventListener("error", onError);
    try {
      for (const payload of [
        null,
        {},
        { pcm16B64: 5 },
        { pcm16B64: "AA" },
        { pcm16B64: "not base64!" },
        { pcm16B64: "A" },
      ]) {
        native.sendEvent(EVENT, payload);
      }
      native.sendEvent(EVENT, systemEvent(2000, CHUNK_SAMPLES));
    } finally {
      window.removeEventListener("error", onError);
    }
    expect(reported).toEqual([]);
    feedMic((n) => new Float32Array(n), CHUNK_SAMPLES);
    expect(transcriptions.requests).toHaveLength(1);
    expect(new Set(transcriptions.samples(0))).toEqual(new Set([1500]));
  });

  it("sends a side that has run alone for more than 2 s by itself", async () => {
    await engine.start();
    native.sendEvent(EVENT, systemEvent(3000, 32_000));
    expect(transcriptions.requests).toHaveLength(0);
    native.sendEvent(EVENT, systemEvent(3000, 1));
    // 32,001 samples at full gain: two chunks now, the rest waits for more.
    expect(transcriptions.requests).toHaveLength(2);
    expect(new Set(transcriptions.samples(1))).toEqual(new Set([3000]));
  });

  it.each([
    [99.9, 0],
    [100, 1],
  ])("a chunk of RMS %d costs %d requests", async (rms, sent) => {
    platformName = "unknown";
    await engine.start();
    // 10,075 samples of 100 and 1,125 of 99 have an RMS of 99.9000…
    const quieter = rms < 100 ? 1125 : 0;
    feedMic((n) => micBlockFor(100, n), CHUNK_SAMPLES - quieter);
    if (quieter) feedMic((n) => micBlockFor(99, n), quieter);
    expect(transcriptions.requests).toHaveLength(sent);
    // A silent chunk does not count against the limit: three loud ones still go at once.
    for (let i = 0; i < 3; i++) micChunk(1000);
    expect(transcriptions.requests).toHaveLength(3);
  });

  it("keeps the newest three chunks while three are outstanding", async () => {
    platformName = "unknown";
    await engine.start();
    for (let i = 1; i <= 8; i++) micChunk(1000 * i);
    // Chunks 1–3 went at once; of 4–8 the queue kept 6, 7 and 8.
    expect(transcriptions.requests.map((_, i) => transcriptions.samples(i)[0])).toEqual([1000, 2000, 3000]);
    transcriptions.requests[1].answer.resolve("two");
    await settle();
    expect(transcriptions.requests.map((_, i) => transcriptions.samples(i)[0])).toEqual([1000, 2000, 3000, 6000]);
    transcriptions.requests[0].answer.reject(new Error("x"));
    transcriptions.requests[2].answer.resolve("three");
    await settle();
    expect(transcriptions.requests.map((_, i) => transcriptions.samples(i)[0])).toEqual([
      1000, 2000, 3000, 6000, 7000, 8000,
    ]);
  });
});

describe("results", () => {
  it("cleans the texts and merges them in the order the chunks were cut, whatever order they come back in", async () => {
    await engine.start();
    for (let i = 0; i < 4; i++) {
      native.sendEvent(EVENT, systemEvent(0, CHUNK_SAMPLES));
      micChunk(1000);
    }
    const [first, second, third] = transcriptions.requests;
    third.answer.resolve("  and the third.");
    await settle();
    expect(of("transcript")).toEqual([]);
    // The first says nothing worth keeping: the second's turn comes, then the third's.
    first.answer.resolve("Thanks for watching!");
    await settle();
    expect(of("transcript")).toEqual([]);
    second.answer.resolve("Second one");
    await settle();
    transcriptions.requests[3].answer.resolve("and the fourth");
    await settle();
    expect(of("transcript")).toEqual(["Second one and the third", "Second one and the third and the fourth"]);
    expect(of("status").slice(-2)).toEqual(["«Mic + system audio…»", "«Mic + system audio…»"]);
  });

  it("a chunk that fails, is silent, is dropped from the queue or never answers holds none of the later ones back", async () => {
    platformName = "unknown";
    await engine.start();
    micChunk(1000); // #0: fails
    micChunk(1000); // #1
    micChunk(1000); // #2: never answers
    micChunk(4000); // #3: dropped by the queue
    micChunk(0); // #4: silent, waits in the queue
    micChunk(5000); // #5
    micChunk(6000); // #6
    const requests = transcriptions.requests;
    requests[1].answer.resolve("one");
    await settle();
    expect(of("transcript")).toEqual([]);
    requests[0].answer.reject(new Error("boom"));
    await settle();
    expect(of("transcript")).toEqual(["one"]);
    // #0 and #1 freed two slots: #4 (silent, no request) and #5 went, #6 after it.
    expect(requests.map((_, i) => transcriptions.samples(i)[0])).toEqual([1000, 1000, 1000, 5000, 6000]);
    requests[4].answer.resolve("six");
    requests[3].answer.resolve("five");
    await settle();
    expect(of("transcript")).toEqual(["one"]);
    // #2 holds its place for 21 s; then the texts behind it come in order.
    await vi.advanceTimersByTimeAsync(20_900);
    expect(of("transcript")).toEqual(["one"]);
    await vi.advanceTimersByTimeAsync(100);
    expect(of("transcript")).toEqual(["one", "one five six"]);
    requests[2].answer.resolve("far too late");
    await settle();
    expect(of("transcript")).toEqual(["one", "one five six"]);
    expect(of("error")).toEqual(["boom"]);
  });

  it.each([
    [new Error("Exception: quota exceeded"), "quota exceeded"],
    ["Exception:   rate limited", "rate limited"],
    [new Error("Request failed (502)"), "Request failed (502)"],
    [new Error(""), "«Transcription failed.»"],
    [undefined, "«Transcription failed.»"],
  ])("reports the failure %j as %j and goes on", async (failure, text) => {
    platformName = "unknown";
    await engine.start();
    micChunk(1000);
    transcriptions.requests[0].answer.reject(failure);
    await settle();
    expect(of("error")).toEqual([text]);
    expect(engine.isListening).toBe(true);
    micChunk(1000);
    expect(transcriptions.requests).toHaveLength(2);
  });

  it('reports "Live transcription…" after a result without system audio, and cleans for the expected language', async () => {
    platformName = "unknown";
    engine.expectedLanguage = "ru";
    await engine.start();
    micChunk(1000);
    transcriptions.requests[0].answer.resolve("Привет мир");
    await settle();
    expect(of("transcript")).toEqual(["Привет мир"]);
    expect(of("status").at(-1)).toBe("«Live transcription…»");
  });
});

describe("stop", () => {
  it("releases everything, stops the native capture, and reports silence", async () => {
    await engine.start();
    const ctx = platform.contexts[0];
    const processor = ctx.processors[0];
    log = [];
    await engine.stop();
    expect(engine.isListening).toBe(false);
    expect(platform.openStreams).toEqual([]);
    expect(ctx.state).toBe("closed");
    expect(processor.disconnected).toBe(true);
    expect(processor.onaudioprocess).toBeNull();
    expect(nativeCommands().slice(-2)).toEqual([`plugin:event|unlisten ${EVENT}`, "stop_system_audio"]);
    expect(log).toEqual([
      ["level", 0],
      ["listening", false],
    ]);
    // A second stop only repeats the reports.
    await engine.stop();
    expect(nativeCommands().filter((c) => c === "stop_system_audio")).toHaveLength(1);
    expect(log.slice(2)).toEqual(log.slice(0, 2));
    // Nothing comes in any more.
    native.sendEvent(EVENT, systemEvent(1000, 40_000));
    expect(transcriptions.requests).toEqual([]);
  });

  it("ignores a failing stop_system_audio", async () => {
    native.handlers.stop_system_audio = () => {
      throw "poisoned lock: another task failed inside";
    };
    await engine.start();
    await engine.stop();
    expect(of("error")).toEqual([]);
    expect(of("listening").at(-1)).toBe(false);
  });

  it("returns once capture is released, sends the rest of the audio, and merges the last texts in order as they come", async () => {
    await engine.start();
    native.sendEvent(EVENT, systemEvent(1000, CHUNK_SAMPLES));
    // One full chunk, then a tail of half a chunk of which the system side has nothing yet.
    feedMic((n) => micBlockFor(1000, n), CHUNK_SAMPLES + CHUNK_SAMPLES / 2);
    expect(transcriptions.requests).toHaveLength(1);
    // Nothing has answered, and the stop is done: the network is not waited for.
    await engine.stop();
    expect(platform.openStreams).toEqual([]);
    expect(log.at(-1)).toEqual(["listening", false]);
    let settled = false;
    void engine.settled().then(() => (settled = true));
    expect(transcriptions.requests).toHaveLength(2);
    // The tail: the microphone side padded with silence on the system side.
    expect(transcriptions.samples(1)).toHaveLength(5_600);
    expect(new Set(transcriptions.samples(1))).toEqual(new Set([1000]));
    transcriptions.requests[1].answer.resolve("the very end.");
    await vi.advanceTimersByTimeAsync(8_000);
    expect(settled).toBe(false);
    expect(of("transcript")).toEqual([]);
    // Slower than the old 5 s limit on a stop, and still in the transcript, in its place.
    transcriptions.requests[0].answer.resolve("Almost at");
    await settle();
    expect(settled).toBe(true);
    expect(of("transcript")).toEqual(["Almost at the very end"]);
    expect(of("error")).toEqual([]);
  });

  it.each([
    [3_733, 0],
    [3_734, 1],
  ])("at stop a rest of %i samples (a third of a chunk is 7,467 bytes) costs %i requests", async (samples, sent) => {
    platformName = "unknown";
    await engine.start();
    feedMic((n) => micBlockFor(1000, n), samples);
    await stopAndWait();
    expect(transcriptions.requests).toHaveLength(sent);
    if (sent) expect(transcriptions.samples(0)).toHaveLength(samples);
  });

  it("waits at most 21 s for the last texts, and ignores a text later than that", async () => {
    platformName = "unknown";
    await engine.start();
    for (let i = 0; i < 5; i++) micChunk(1000 * (i + 1));
    await engine.stop();
    let settled = false;
    void engine.settled().then(() => (settled = true));
    // Two chunks wait in the queue behind three that do not answer.
    expect(transcriptions.requests).toHaveLength(3);
    transcriptions.requests[1].answer.resolve("two");
    await vi.advanceTimersByTimeAsync(20_990);
    expect(settled).toBe(false);
    await vi.advanceTimersByTimeAsync(10);
    expect(settled).toBe(true);
    expect(of("transcript")).toEqual(["two"]);
    transcriptions.requests[0].answer.resolve("too late");
    await settle();
    expect(of("transcript")).toEqual(["two"]);
  });
});

describe("races", () => {
  it("a stop while the microphone prompt is open wins: the late microphone is released", async () => {
    const prompt = deferred();
    platform.micGate = prompt.promise;
    const started = engine.start();
    await settle();
    await engine.stop();
    prompt.resolve();
    expect(await started).toBe(false);
    expect(platform.streams[0].stopped).toBe(true);
    expect(platform.contexts).toEqual([]);
    expect(native.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(platform.micRequests).toHaveLength(1);
    expect(of("error")).toEqual([]);
    expect(engine.isListening).toBe(false);
  });

  it("a stop while the microphone prompt is open hides the later refusal", async () => {
    const prompt = deferred();
    platform.micGate = prompt.promise;
    const started = engine.start();
    await engine.stop();
    prompt.reject(new Error("NotAllowedError"));
    expect(await started).toBe(false);
    expect(of("error")).toEqual([]);
  });

  it("a stop while the graph opens wins: the context and the microphone are released", async () => {
    const resumed = deferred();
    platform.resumeGate = resumed.promise;
    const started = engine.start();
    await settle();
    await engine.stop();
    resumed.resolve();
    expect(await started).toBe(false);
    expect(platform.openContexts).toEqual([]);
    expect(platform.openStreams).toEqual([]);
    expect(platform.contexts[0].processors).toEqual([]);
    expect(native.calls).toEqual([]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(platform.micRequests).toHaveLength(1);
    expect(of("listening").at(-1)).toBe(false);
  });

  it("a stop while start_system_audio runs stops the capture that start opens", async () => {
    const capture = deferred<null>();
    startSystemAudio = () => capture.promise;
    const started = engine.start();
    await settle();
    expect(nativeCommands()).toEqual([`plugin:event|listen ${EVENT}`, "start_system_audio"]);
    const stopping = engine.stop();
    await settle();
    // Sent behind the start: the native side runs them in this order.
    expect(nativeCommands()).toEqual([
      `plugin:event|listen ${EVENT}`,
      "start_system_audio",
      `plugin:event|unlisten ${EVENT}`,
      "stop_system_audio",
    ]);
    capture.resolve(null);
    expect(await started).toBe(false);
    await stopping;
    expect(of("status")).not.toContain("Mic + system audio…");
    const after = log.length;
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log.length).toBe(after);
    expect(nativeCommands()).toHaveLength(4);
  });

  it("a second start stops the first run: one subscription, one microphone, one graph", async () => {
    await engine.start();
    expect(await engine.start()).toBe(true);
    expect(platform.openStreams).toHaveLength(1);
    expect(platform.openContexts).toHaveLength(1);
    expect(nativeCommands()).toEqual([
      `plugin:event|listen ${EVENT}`,
      "start_system_audio",
      `plugin:event|unlisten ${EVENT}`,
      "stop_system_audio",
      `plugin:event|listen ${EVENT}`,
      "start_system_audio",
    ]);
    // The computer's audio is mixed in once, not twice.
    native.sendEvent(EVENT, systemEvent(2000, CHUNK_SAMPLES));
    feedMic((n) => new Float32Array(n), CHUNK_SAMPLES);
    expect(new Set(transcriptions.samples(0))).toEqual(new Set([1500]));
  });

  it("two starts at once end with one run", async () => {
    const first = engine.start();
    const second = engine.start();
    expect([await first, await second]).toEqual([false, true]);
    expect(platform.openStreams).toHaveLength(1);
    expect(platform.openContexts).toHaveLength(1);
    expect(nativeCommands().filter((c) => c === "start_system_audio")).toHaveLength(1);
  });

  it("a start right after a stop does not wait for the stop's last texts, and they stay out of the new run", async () => {
    platformName = "unknown";
    await engine.start();
    micChunk(1000);
    const stopping = engine.stop();
    const restarted = engine.start();
    await stopping;
    expect(await restarted).toBe(true);
    expect(platform.micRequests).toHaveLength(2);
    await engine.settled();
    transcriptions.requests[0].answer.resolve("last words of the old run");
    await settle();
    expect(of("transcript")).toEqual([]);
    expect(log.at(-1)).toEqual(["status", "Listening (mic)…"]);
    expect(engine.isListening).toBe(true);
    micChunk(1000);
    expect(transcriptions.requests).toHaveLength(2);
  });

  it("a stop that joins a running stop also cancels the start waiting behind the first", async () => {
    await engine.start();
    native.sendEvent(EVENT, systemEvent(1000, CHUNK_SAMPLES));
    micChunk(1000);
    // The outstanding request holds the first stop open.
    const firstStop = engine.stop();
    const restarted = engine.start();
    const secondStop = engine.stop();
    transcriptions.requests[0].answer.resolve("last words");
    await firstStop;
    expect(await restarted).toBe(false);
    await secondStop;
    expect(engine.isListening).toBe(false);
    expect(platform.micRequests).toHaveLength(1);
    expect(platform.openStreams).toEqual([]);
    expect(platform.openContexts).toEqual([]);
    expect(nativeCommands().filter((c) => c === "start_system_audio")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(log.at(-1)).toEqual(["listening", false]);
  });

  it("results and failures of an earlier run neither merge nor count in the next", async () => {
    platformName = "unknown";
    await engine.start();
    micChunk(1000);
    await stopAndWait();
    await engine.start();
    for (let i = 0; i < 3; i++) micChunk(2000);
    expect(transcriptions.requests).toHaveLength(4);
    transcriptions.requests[0].answer.resolve("from the old run");
    await settle();
    transcriptions.requests[1].answer.resolve("new run");
    await settle();
    expect(of("transcript")).toEqual(["new run"]);
    // Two of the new run's requests are still out: one more chunk goes at once, the next waits.
    micChunk(3000);
    micChunk(4000);
    expect(transcriptions.requests).toHaveLength(5);
    transcriptions.requests[2].answer.reject(new Error("boom"));
    await settle();
    expect(transcriptions.requests).toHaveLength(6);
    expect(of("error")).toEqual(["boom"]);
  });

  it("a failure of an earlier run is not reported in the next", async () => {
    platformName = "unknown";
    await engine.start();
    micChunk(1000);
    await stopAndWait();
    await engine.start();
    transcriptions.requests[0].answer.reject(new Error("old failure"));
    await settle();
    expect(of("error")).toEqual([]);
  });
});

describe("watchdog", () => {
  it("re-opens the microphone and the graph when the track ends", async () => {
    platformName = "unknown";
    await engine.start();
    platform.streams[0].tracks[0].stop();
    log = [];
    await vi.advanceTimersByTimeAsync(2_000);
    expect(log).toEqual([
      ["listening", true],
      ["status", "«Reconnecting mic…»"],
    ]);
    expect(platform.micRequests).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(120);
    expect(platform.micRequests).toHaveLength(2);
    expect(platform.contexts).toHaveLength(2);
    expect(platform.contexts[0].state).toBe("closed");
    expect(platform.contexts[1].sources[0].stream).toBe(platform.streams[1]);
    micChunk(1000);
    expect(transcriptions.requests).toHaveLength(1);
  });

  it("re-opens only the graph when the track still lives", async () => {
    platformName = "unknown";
    await engine.start();
    await platform.contexts[0].close();
    await vi.advanceTimersByTimeAsync(2_120);
    expect(platform.micRequests).toHaveLength(1);
    expect(platform.contexts).toHaveLength(2);
    expect(platform.contexts[1].sources[0].stream).toBe(platform.streams[0]);
  });

  it("resumes a suspended context", async () => {
    platformName = "unknown";
    await engine.start();
    platform.contexts[0].state = "suspended";
    await vi.advanceTimersByTimeAsync(2_000);
    expect(platform.contexts[0].state).toBe("running");
    expect(of("status")).not.toContain("«Reconnecting mic…»");
  });

  it("retries at the next tick when the microphone is refused again", async () => {
    platformName = "unknown";
    await engine.start();
    platform.streams[0].tracks[0].stop();
    platform.micRefusal = new Error("NotAllowedError");
    await vi.advanceTimersByTimeAsync(2_120);
    expect(of("error")).toEqual(["Could not reopen mic: NotAllowedError"]);
    expect(engine.isListening).toBe(true);
    await vi.advanceTimersByTimeAsync(2_120);
    expect(platform.micRequests).toHaveLength(3);
    platform.micRefusal = null;
    await vi.advanceTimersByTimeAsync(2_120);
    expect(platform.micRequests).toHaveLength(4);
    expect(platform.openContexts).toHaveLength(1);
    expect(platform.openStreams).toHaveLength(1);
  });

  it("re-opens once at a time: ticks while the microphone is slow to come back leave it alone", async () => {
    platformName = "unknown";
    await engine.start();
    platform.streams[0].tracks[0].stop();
    const firstMic = deferred();
    platform.micGate = firstMic.promise;
    await vi.advanceTimersByTimeAsync(2_120);
    expect(platform.micRequests).toHaveLength(2);
    // Held ready for a second re-open, which must not happen.
    const secondMic = deferred();
    platform.micGate = secondMic.promise;
    const resumed = deferred();
    platform.resumeGate = resumed.promise;
    log = [];
    await vi.advanceTimersByTimeAsync(4_000);
    expect(platform.micRequests).toHaveLength(2);
    expect(log).toEqual([]);
    firstMic.resolve();
    await settle();
    secondMic.resolve();
    await settle();
    resumed.resolve();
    await settle();
    const live = platform.streams[1];
    expect(platform.openStreams).toEqual([live]);
    expect(platform.openContexts).toHaveLength(1);
    expect(platform.liveContext!.sources.map((s) => s.stream)).toEqual([live]);
    micChunk(1000);
    expect(transcriptions.requests).toHaveLength(1);
    // The re-open is over: the next dead track is repaired again.
    live.tracks[0].stop();
    await vi.advanceTimersByTimeAsync(2_120);
    expect(platform.micRequests).toHaveLength(3);
    expect(platform.liveContext!.sources.map((s) => s.stream)).toEqual([platform.streams[2]]);
  });

  /** Lets `ms` pass while the microphone gives a 4,096-frame block every 256 ms, each sample `value`. */
  async function blocksFor(ms: number, value: number): Promise<void> {
    for (let t = 0; t < ms; t += 256) {
      platform.deliver(new Float32Array(4096).fill(value));
      await vi.advanceTimersByTimeAsync(256);
    }
  }

  it("asks anew for a microphone that gives only digital silence though its track lives, later each time it stays silent", async () => {
    platformName = "unknown";
    await engine.start();
    // A faint hiss keeps it, however long.
    await blocksFor(20_000, 1e-4);
    expect(platform.micRequests).toHaveLength(1);
    log = [];
    // The sound server dropped the stream: blocks of zeros, the track still "live".
    await blocksFor(6_200, 0);
    expect(of("status")).toEqual(["«Reconnecting mic…»"]);
    expect(platform.micRequests).toHaveLength(2);
    expect(platform.streams[0].stopped).toBe(true);
    expect(platform.openContexts).toHaveLength(1);
    expect(platform.liveContext?.sources[0].stream).toBe(platform.streams[1]);
    // Still silent: 12 s, then 24 s, until sound comes back.
    await blocksFor(11_500, 0);
    expect(platform.micRequests).toHaveLength(2);
    await blocksFor(2_500, 0);
    expect(platform.micRequests).toHaveLength(3);
    await blocksFor(20_000, 0);
    expect(platform.micRequests).toHaveLength(3);
    // A muted microphone stays silent through every re-open: one "Reconnecting mic…" for the whole stretch.
    expect(of("status")).toEqual(["«Reconnecting mic…»"]);
    await blocksFor(3_000, 1e-4);
    await blocksFor(20_000, 1e-4);
    expect(platform.micRequests).toHaveLength(3);
    await blocksFor(8_000, 0);
    expect(platform.micRequests).toHaveLength(4);
    expect(of("status")).toEqual(["«Reconnecting mic…»", "«Reconnecting mic…»"]);
  });

  it("a stop during the re-open pause leaves everything closed", async () => {
    platformName = "unknown";
    await engine.start();
    platform.streams[0].tracks[0].stop();
    await vi.advanceTimersByTimeAsync(2_000);
    await engine.stop();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(platform.micRequests).toHaveLength(1);
    expect(platform.openContexts).toEqual([]);
  });
});

describe("the audio left at stop", () => {
  it.each([
    // Six chunks cut (three out, three waiting), then a rest of half a chunk.
    ["the microphone alone", "unknown", () => feedMic((n) => micBlockFor(7000, n), CHUNK_SAMPLES / 2), 7],
    // Six chunks cut, then 30,000 samples that only the computer's side has
    // heard so far: two chunks and a rest at the final flush.
    ["system audio ahead of the microphone", "linux", () => native.sendEvent(EVENT, systemEvent(9334, 30_000)), 9],
  ] as const)(
    "with %s, pushes out no chunk cut before the stop: all are sent, three at a time",
    async (_, name, tail, chunks) => {
      platformName = name;
      await engine.start();
      for (let i = 1; i <= 6; i++) {
        if (name === "linux") native.sendEvent(EVENT, systemEvent(0, CHUNK_SAMPLES));
        micChunk(1000 * i);
      }
      tail();
      expect(transcriptions.requests).toHaveLength(3);
      await engine.stop();
      let settled = false;
      void engine.settled().then(() => (settled = true));
      // Each answer frees a slot for the next chunk in line; never more than three are out.
      for (let answered = 0; answered < transcriptions.requests.length; answered++) {
        expect(transcriptions.requests.length - answered).toBeLessThanOrEqual(3);
        transcriptions.requests[answered].answer.resolve(`text ${answered + 1}`);
        await settle();
      }
      expect(transcriptions.requests.map((_, i) => transcriptions.samples(i)[0])).toEqual(
        [1000, 2000, 3000, 4000, 5000, 6000, 7000, 7000, 7000].slice(0, chunks),
      );
      expect(settled).toBe(true);
      expect(of("transcript").at(-1)).toBe(Array.from({ length: chunks }, (_, i) => `text ${i + 1}`).join(" "));
    },
  );
});
