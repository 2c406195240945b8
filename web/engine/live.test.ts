// @vitest-environment node
// A session driven by the controller against the local cloud: the real audio
// engine, API client, stores and saves, with a stand-in for the microphone
// and Web Audio underneath the engine.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { AmbientTranscriber } from "../audio";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import { startSignedInCloud, type LocalCloud } from "../test/localCloud";

interface LoggedTranscription {
  path: string;
  body: { audioBase64: string; mimeType: string; filename: string; language: string };
}

let cloud: LocalCloud;
const uid = `live-user-${process.pid}`;

beforeAll(async () => {
  ({ cloud } = await startSignedInCloud("live", {
    uid,
    docs: [
      {
        id: "doc-1",
        title: "Closures explained",
        createdAt: "2026-01-01T00:00:00.000Z",
        chunks: [{ id: "c1", text: "A closure keeps the variables of its scope." }],
      },
    ],
  }));
});

afterAll(async () => {
  await cloud?.stop();
});

it("produces a record with its answer and minutes that the sessions list shows", { timeout: 30_000 }, async () => {
  const engine = await import("./index");
  // The computer has no audio of its own here: the microphone goes alone.
  const audio = new FakeAudioPlatform();
  let chunksLoaded: Promise<unknown> = Promise.resolve();
  const page = {
    createEngine: (transcribe: (wav: Uint8Array) => Promise<string>) =>
      new AmbientTranscriber(transcribe, fakeSeams(audio, { platform: () => "unknown" })),
    storage: null,
  };
  const controller = engine.createLiveSessionController(page, {
    // The real load, watched so the question waits for the chunks.
    loadDocChunks: (...args) =>
      (chunksLoaded = engine.loadDocChunks(...args)) as ReturnType<typeof engine.loadDocChunks>,
  });
  await controller.start({
    type: "interview",
    title: "Frontend interview",
    description: "JavaScript",
    provider: "openai",
    language: "English",
    autoAnswer: false,
    saveTranscript: true,
    selectedDocIds: ["doc-1"],
  });
  await chunksLoaded;
  // The cloud hears the words it is told to; the audio goes the whole way.
  await cloud.admin("DELETE", "/requests");
  await cloud.admin("POST", "/ai/faults", {
    path: "/ai/transcribe",
    text: "Hello there. What is a closure in JavaScript?",
    times: 1,
  });
  // 0.7 s of speech at one level (2,000 on the 16-bit scale), in the blocks of 4,096 the microphone gives.
  for (let left = 11_200; left > 0; left -= 4096) {
    expect(audio.deliver(new Float32Array(Math.min(4096, left)).fill(2000.5 / 32767))).toBe(true);
  }
  await vi.waitFor(
    () => expect(controller.snapshot().transcript).toBe("Hello there. What is a closure in JavaScript?"),
    { timeout: 10_000 },
  );
  const { requests } = await cloud.admin<{ requests: LoggedTranscription[] }>("GET", "/requests?surface=ai");
  const transcriptions = requests.filter((r) => r.path === "/ai/transcribe");
  expect(transcriptions).toHaveLength(1);
  const { audioBase64, mimeType, language } = transcriptions[0].body;
  expect([mimeType, language]).toEqual(["audio/wav", "en"]);
  const wav = Buffer.from(audioBase64, "base64");
  expect(wav).toHaveLength(22_444);
  expect(wav.toString("latin1", 0, 4)).toBe("RIFF");
  expect(wav.readUInt32LE(24)).toBe(16_000);
  // The microphone's samples after the mix's 0.75 gain.
  expect(new Set(new Int16Array(new Uint8Array(wav.subarray(44)).buffer))).toEqual(new Set([1500]));
  await controller.requestAnswer();
  expect(controller.snapshot()).toMatchObject({ error: null, answering: false });
  expect(controller.snapshot().answer).toMatch(/^Answer to: What is a closure in JavaScript\?/);
  await controller.stop();
  await controller.finalizeSession();

  const [listed] = await engine.listSessions(uid);
  expect(listed.docId).toBe(listed.session.id);
  expect(listed.session).toMatchObject({
    title: "Frontend interview",
    description: "JavaScript",
    selectedDocIds: ["doc-1"],
    summaryStatus: "complete",
    audioPath: null,
  });
  expect(listed.session.summary).toMatch(/^## Meeting overview/);
  expect(listed.session.endedAt).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/);
  expect(listed.session.answers).toEqual([
    expect.objectContaining({
      question: "What is a closure in JavaScript?",
      provider: "openai",
      sources: ["Closures explained"],
    }),
  ]);
  expect(listed.session.answers[0].answer).toContain("From the documents: [Closures explained]");
  expect(engine.transcriptToText(listed.session)).toBe("Them: Hello there. What is a closure in JavaScript?");
});
