/**
 * The page side of the audio pipeline, on one core: microphone blocks of
 * 4,096 frames at 48 kHz and 0.7 s system-audio chunks (Base64 events) go
 * through the real engine: resampling, mixing, chunking, the silence test
 * and WAV packing, with a transcription function that answers at once.
 * Prints, one line each: how many times faster than real time one second of
 * audio is handled (goal: at least 1,000), and how much the heap grows over
 * ten simulated minutes, measured after forced collections (goal: under
 * 1 MB).
 */
import { spawnSync } from "node:child_process";
import { performance } from "node:perf_hooks";
import { AmbientTranscriber, CHUNK_BYTES, int16ToBytes, SAMPLE_RATE } from "../audio";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";

const exposedGc = (globalThis as { gc?: () => void }).gc;
if (!exposedGc) {
  const child = spawnSync(process.execPath, ["--expose-gc", ...process.execArgv, ...process.argv.slice(1)], {
    stdio: "inherit",
  });
  process.exit(child.status ?? 1);
}

/** A full collection, so that the heap figures count only what is still reachable. */
function collect(): void {
  if (!exposedGc) throw new Error("garbage collection is not exposed");
  exposedGc();
}

const MIC_RATE = 48_000;
const BLOCK = 4096;
const SYSTEM_SAMPLES = CHUNK_BYTES / 2;

function tone(hz: number, amplitude: number, length: number, rate: number): Float64Array {
  return Float64Array.from({ length }, (_, i) => amplitude * Math.sin((2 * Math.PI * hz * i) / rate));
}

// A few distinct microphone blocks (a 440 Hz tone at different phases) and one system chunk of 1 kHz.
const micBlocks = Array.from({ length: 8 }, (_, b) =>
  Float32Array.from(tone(440, 0.3, BLOCK * 9, MIC_RATE).subarray(b * BLOCK, (b + 1) * BLOCK)),
);
const systemEvent = {
  pcm16B64: Buffer.from(
    int16ToBytes(Int16Array.from(tone(1000, 8000, SYSTEM_SAMPLES, SAMPLE_RATE), (v) => Math.trunc(v))),
  ).toString("base64"),
};

async function main(): Promise<void> {
  const platform = new FakeAudioPlatform();
  platform.refuseRequestedRate = true;
  platform.defaultRate = MIC_RATE;
  const handlers = new Set<(event: { payload: unknown }) => void>();
  let chunks = 0;
  const engine = new AmbientTranscriber(
    async () => `chunk ${++chunks} heard`,
    fakeSeams(platform, {
      listen: async (_event, handler) => {
        handlers.add(handler);
        return () => handlers.delete(handler);
      },
    }),
  );
  if (!(await engine.start())) throw new Error("the engine did not start");

  let micSamples = 0;
  let systemSamples = 0;
  /** Feeds `seconds` of audio, both sides at real-time proportions; yields once per second so answers arrive. */
  async function feed(seconds: number): Promise<void> {
    const end = micSamples + seconds * MIC_RATE;
    let block = 0;
    while (micSamples < end) {
      platform.deliver(micBlocks[block++ % micBlocks.length]);
      micSamples += BLOCK;
      while (systemSamples * (MIC_RATE / SAMPLE_RATE) < micSamples) {
        for (const handler of handlers) handler({ payload: systemEvent });
        systemSamples += SYSTEM_SAMPLES;
      }
      if (block % 12 === 0) await new Promise((resolve) => setImmediate(resolve));
    }
  }

  await feed(30); // warm-up
  // Rounds of 10 s of audio, timed on the wall clock of this one thread; the
  // median and the fastest round, so that other work on the machine shows
  // as the gap between the two.
  const roundSeconds = 10;
  const perSecondMs: number[] = [];
  for (let round = 0; round < 15; round++) {
    const started = performance.now();
    await feed(roundSeconds);
    perSecondMs.push((performance.now() - started) / roundSeconds);
  }
  perSecondMs.sort((a, b) => a - b);
  const median = perSecondMs[Math.floor(perSecondMs.length / 2)];
  const best = perSecondMs[0];

  collect();
  const heapBefore = process.memoryUsage().heapUsed;
  await feed(600);
  collect();
  const heapAfter = process.memoryUsage().heapUsed;
  await engine.stop();

  console.log(`audio_page_path_ms_per_audio_second_median ${median.toFixed(4)}`);
  console.log(`audio_page_path_realtime_multiple_median ${(1000 / median).toFixed(0)}`);
  console.log(`audio_page_path_realtime_multiple_best ${(1000 / best).toFixed(0)}`);
  console.log(`audio_page_path_heap_growth_10min_bytes ${heapAfter - heapBefore}`);
  console.log(`audio_page_path_chunks_transcribed ${chunks}`);
}

await main();
