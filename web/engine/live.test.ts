// @vitest-environment node
// A session driven by the controller against the local cloud: the real API
// client, stores and saves, with a stand-in for the microphone.
import { afterAll, beforeAll, expect, it } from "vitest";
import { startSignedInCloud, type LocalCloud } from "../test/localCloud";
import { FakeEngine } from "../test/fakeAudioEngine";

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
  let fake!: FakeEngine;
  let chunksLoaded: Promise<unknown> = Promise.resolve();
  const page = {
    createEngine: (transcribe: (wav: Uint8Array) => Promise<string>) => (fake = new FakeEngine(transcribe)),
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
  fake.onTranscript?.("Hello there. What is a closure in JavaScript?");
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
