/**
 * The order of the transcript under varying transcription times: one minute
 * of speech goes through the real audio engine (a stand-in microphone fed in
 * real time) and the real API client to a local cloud whose transcriptions
 * take from 0.3 to 2 s (a seeded range) and answer with their arrival
 * number. Prints, one line each: the chunks sent, how many answers came
 * back after the answer of a later chunk (each would be out of place in a
 * transcript merged as answers arrive), the inversions in the final
 * transcript (goal: 0), and the chunks whose text is missing from it
 * (goal: 0).
 */
import { AmbientTranscriber, SAMPLE_RATE } from "../audio";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import { startLocalCloud } from "../test/localCloudProcess";
import { signedInClient } from "./signedInClient";

const SPEECH_S = 60;
const BLOCK = 4096;

async function main(): Promise<void> {
  const cloud = await startLocalCloud();
  try {
    const { client } = await signedInClient(cloud, "order");
    await cloud.admin("POST", "/ai/transcribe-timing", { minMs: 300, maxMs: 2000, seed: 1 });
    await cloud.admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "n{seq}" });

    // The order in which answers come back, by arrival number.
    const answered: number[] = [];
    const platform = new FakeAudioPlatform();
    const engine = new AmbientTranscriber(
      async (wav) => {
        const text = await client.transcribeWav({ wavBytes: wav, language: "en" });
        answered.push(Number(text.slice(1)));
        return text;
      },
      fakeSeams(platform, { platform: () => "unknown" }),
    );
    let transcript = "";
    engine.onTranscript = (text) => (transcript = text);
    engine.onError = (message) => console.error(`transcription failed: ${message}`);
    if (!(await engine.start())) throw new Error("the engine did not start");

    // Speech: a 220 Hz tone, one block of 4,096 samples at 16 kHz every 256 ms of real time.
    const blockMs = (BLOCK / SAMPLE_RATE) * 1000;
    const started = performance.now();
    for (let block = 0; block * blockMs < SPEECH_S * 1000; block++) {
      const samples = Float32Array.from(
        { length: BLOCK },
        (_, i) => 0.3 * Math.sin((2 * Math.PI * 220 * (block * BLOCK + i)) / SAMPLE_RATE),
      );
      platform.deliver(samples);
      const wait = started + (block + 1) * blockMs - performance.now();
      if (wait > 0) await new Promise((resolve) => setTimeout(resolve, wait));
    }
    await engine.stop();
    await engine.settled();

    const sent = ((await cloud.admin("GET", "/ai/transcribe-timing")) as { arrivals: number }).arrivals;
    const order = [...transcript.matchAll(/\bn(\d+)\b/g)].map((m) => Number(m[1]));
    let inversions = 0;
    for (let i = 0; i < order.length; i++)
      for (let j = i + 1; j < order.length; j++) if (order[i] > order[j]) inversions++;
    // Answers that came back after the answer of a later chunk: what an engine merging on arrival would scramble.
    let late = 0;
    let highest = 0;
    for (const n of answered) {
      if (n < highest) late++;
      highest = Math.max(highest, n);
    }
    const missing = sent - new Set(order).size;
    console.log(`transcript_order_chunks_sent ${sent}`);
    console.log(`transcript_order_answers_after_a_later_chunk ${late}`);
    console.log(`transcript_order_inversions ${inversions}`);
    console.log(`transcript_order_missing_chunks ${missing}`);
  } finally {
    await cloud.stop();
  }
}

await main();
