// @vitest-environment node
// The controller with a fake engine, a scripted API, the real savers over an
// in-memory database and storage, and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ChatRequest } from "./api";
import { timerClock } from "../test/timerClock";
import { LiveSessionController, type SessionSnapshot } from "./controller";
import { transcriptToText, type DocChunk, type NoteSession } from "./records";
import { MINUTES_OWED_PREFIX, SessionSaves, type KeyValueStore, type SessionSavesDeps } from "./saves";
import { AmbientTranscriber } from "../audio";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import type { SessionConfig } from "../shell/types";
import { deferred } from "../test/deferred";
import { FakeEngine } from "../test/fakeAudioEngine";
import { MemoryStorage } from "../test/memoryStorage";

/** One streamed answer the test drives: pieces, then an end or a failure. */
interface StreamCall {
  request: ChatRequest;
  piece(text: string): void;
  finish(text?: string): void;
  fail(error: unknown): void;
}

function abortError(): Error {
  const error = new Error("aborted");
  error.name = "AbortError";
  return error;
}

function setup(options: { uid?: string | null; realEngine?: boolean } = {}) {
  const db = new Map<string, NoteSession>();
  const storage = new Map<string, string>();
  const kv: KeyValueStore = new MemoryStorage(storage);
  const account = { uid: options.uid === undefined ? "user-1" : options.uid };
  const events: { name: string; params?: Record<string, unknown> }[] = [];
  const warnings: unknown[][] = [];
  const exceptions: unknown[] = [];
  const streams: StreamCall[] = [];
  const minutes: { request: ChatRequest; result: ReturnType<typeof deferred<string>> }[] = [];
  /** Every save attempt, and a way to hold or fail the next ones. */
  const saveLog: { uid: string; record: NoteSession }[] = [];
  let saveGate: ReturnType<typeof deferred<void>> | null = null;
  let saveFailures: unknown[] = [];
  let inFlight = 0;
  let maxInFlight = 0;
  let holds = 0;
  /** The number of holders after every change. */
  const holdLog: number[] = [];
  let uuid = 0;
  let engine!: FakeEngine;

  const saveDeps: SessionSavesDeps = {
    async save(uid, record) {
      saveLog.push({ uid, record });
      inFlight += 1;
      maxInFlight = Math.max(maxInFlight, inFlight);
      try {
        if (saveGate) await saveGate.promise;
        if (saveFailures.length) throw saveFailures.shift();
        db.set(`${uid}/${record.id}`, structuredClone(record));
      } finally {
        inFlight -= 1;
      }
    },
    load: async (uid, id) => structuredClone(db.get(`${uid}/${id}`) ?? null),
    askMinutes: (record) => api.completeChat({ provider: "gemini", prompt: `minutes again of ${record.id}` }),
    currentUid: () => account.uid,
    storage: kv,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    warn: (...data) => warnings.push(data),
    trackException: (error) => exceptions.push(error),
  };
  const saves = new SessionSaves(saveDeps);

  const chunksByDoc: Record<string, DocChunk[]> = {};
  const api = {
    warmAi: vi.fn(async () => {}),
    transcribeWav: vi.fn(async (_request: { wavBytes: Uint8Array }): Promise<string> => "text"),
    streamChat: (request: ChatRequest) =>
      new Promise<string>((resolve, reject) => {
        let soFar = "";
        request.signal?.addEventListener("abort", () => reject(abortError()));
        streams.push({
          request,
          piece: (text) => request.onStreamText?.((soFar += text)),
          finish: (text) => resolve((text ?? soFar).trim()),
          fail: reject,
        });
      }),
    completeChat: (request: Omit<ChatRequest, "signal" | "onStreamText">) => {
      const result = deferred<string>();
      minutes.push({ request, result });
      return result.promise;
    },
  };
  const captureScreen = vi.fn(async () => "/9j/IMAGE");
  const audio = new FakeAudioPlatform();
  const controller = new LiveSessionController({
    createEngine: (transcribe) =>
      options.realEngine
        ? new AmbientTranscriber(transcribe, fakeSeams(audio, { platform: () => "unknown" }))
        : (engine = new FakeEngine(transcribe)),
    api,
    loadDocChunks: async (_uid, ids) => ids.flatMap((id) => chunksByDoc[id] ?? []),
    saves,
    currentUid: () => account.uid,
    captureScreen,
    trackEvent: (name, params) => events.push({ name, params }),
    translate: (key, values) => key.replace(/\{(\w+)\}/g, (_, name: string) => String(values?.[name] ?? `{${name}}`)),
    holdLiveSession: () => {
      holdLog.push((holds += 1));
      let held = true;
      return () => {
        if (held) holdLog.push((holds -= 1));
        held = false;
      };
    },
    clock: timerClock,
    randomUUID: () => `00000000-0000-4000-8000-${String(++uuid).padStart(12, "0")}`,
    warn: (...data) => warnings.push(data),
  });

  const snapshots: SessionSnapshot[] = [];
  controller.subscribe((s) => snapshots.push(s));

  return {
    controller,
    api,
    captureScreen,
    get engine() {
      return engine;
    },
    account,
    audio,
    db,
    storage,
    kv,
    saves,
    saveDeps,
    /** What a page that starts afresh finds in the journal of `uid`. */
    journal: (uid = "user-1") => Object.values(new SessionSaves({ ...saveDeps, storage: kv }).unsavedRecords(uid)),
    events,
    eventNames: () => events.map((e) => e.name),
    warnings,
    exceptions,
    streams,
    minutes,
    saveLog,
    chunksByDoc,
    holdSaves() {
      saveGate = deferred<void>();
      return saveGate;
    },
    releaseSaves() {
      saveGate?.resolve();
      saveGate = null;
    },
    failSaves(...errors: unknown[]) {
      saveFailures = errors;
    },
    maxInFlight: () => maxInFlight,
    holds: () => holds,
    holdLog,
    last: () => snapshots[snapshots.length - 1],
    snapshots,
    stored: (uid = "user-1") => [...db.entries()].filter(([key]) => key.startsWith(`${uid}/`)).map(([, r]) => r),
  };
}

const CONFIG: SessionConfig = {
  type: "interview",
  title: "Acme",
  description: "Backend role",
  provider: "openai",
  language: "German",
  autoAnswer: false,
  saveTranscript: true,
  selectedDocIds: [],
};

const flush = () => vi.advanceTimersByTimeAsync(0);

/** The program ends at once (quit, killed): none of its timers fires any more; the clock goes on. */
function endProgram() {
  const now = Date.now();
  vi.clearAllTimers();
  vi.setSystemTime(now);
}

beforeEach(() => {
  vi.useFakeTimers({ now: new Date("2026-01-05T10:00:00.000Z") });
});
afterEach(() => {
  vi.useRealTimers();
});

async function started(config: Partial<SessionConfig> = {}, options?: { uid?: string | null; realEngine?: boolean }) {
  const t = setup(options);
  await t.controller.start({ ...CONFIG, ...config });
  return t;
}

const say = (t: ReturnType<typeof setup>, merged: string) => t.engine.onTranscript?.(merged);

/** With the real engine: transcriptions take `ms`, and each text names the level of its chunk ("piece 750"). */
function slowTranscriptions(t: ReturnType<typeof setup>, ms: number) {
  t.api.transcribeWav.mockImplementation(
    ({ wavBytes }) =>
      new Promise((resolve) => setTimeout(() => resolve(`piece ${new Int16Array(wavBytes.slice(44).buffer)[0]}`), ms)),
  );
}

/** With the real engine: 0.7 s of microphone at one level, which is 0.75 of it after the mix. */
function speakChunk(t: ReturnType<typeof setup>, level: number) {
  for (let left = 11_200; left > 0; left -= 4096)
    t.audio.deliver(new Float32Array(Math.min(4096, left)).fill((level + 0.5) / 32767));
}

/** Finishes the newest streamed answer and lets everything settle. */
async function answerWith(t: ReturnType<typeof setup>, text: string) {
  t.streams[t.streams.length - 1].finish(text);
  await flush();
}

describe("start and stop", () => {
  it("starts the engine, ticks, and reports one start and one end", async () => {
    const t = setup();
    const starting = t.controller.start(CONFIG);
    expect(t.last().status).toBe("Starting mic…");
    await starting;
    expect(t.api.warmAi).toHaveBeenCalledTimes(1);
    expect(t.engine.expectedLanguage).toBe("de");
    expect(t.eventNames()).toEqual(["session_started"]);
    expect(t.events[0].params).toEqual({ provider: "openai", language: "German" });

    await t.engine.transcribe(new Uint8Array([1, 2]));
    expect(t.api.transcribeWav).toHaveBeenCalledWith({
      wavBytes: new Uint8Array([1, 2]),
      filename: expect.stringMatching(/^live_00000000-0000-4000-8000-\d{12}\.wav$/),
      language: "de",
    });

    await vi.advanceTimersByTimeAsync(3_000);
    expect(t.last().elapsed).toBe(3);
    await t.controller.stop();
    await t.controller.stop();
    expect(t.eventNames()).toEqual(["session_started", "session_ended"]);
    expect(t.events[1].params).toEqual({ duration_seconds: 3 });
    await vi.advanceTimersByTimeAsync(5_000);
    expect(t.last()).toMatchObject({ elapsed: 3, listening: false, answering: false, status: null, micLevel: 0 });
  });

  it("reports the engine's callbacks in snapshots", async () => {
    const t = await started();
    t.engine.onListeningChanged?.(true);
    t.engine.onLevel?.(0.4);
    t.engine.onStatus?.("Mic + system audio…");
    t.engine.onError?.("Transcription failed.");
    expect(t.last()).toMatchObject({
      listening: true,
      micLevel: 0.4,
      status: "Mic + system audio…",
      error: "Transcription failed.",
    });
    say(t, "Hello there.");
    expect(t.last()).toMatchObject({ transcript: "Hello there.", error: null, status: "Live transcription…" });
  });

  it("a session whose engine never started reports neither a start nor an end", async () => {
    const t = setup();
    t.engine.startResult = false;
    const engineStarts = t.controller.start(CONFIG);
    t.engine.onError?.("Microphone permission is required.");
    await engineStarts;
    expect(t.last()).toMatchObject({ status: null, error: "Microphone permission is required." });
    await vi.advanceTimersByTimeAsync(3_000);
    expect(t.last().elapsed).toBe(0);
    await t.controller.stop();
    expect(t.eventNames()).toEqual([]);
  });

  it("a stop during the engine's start leaves the engine stopped and reports nothing", async () => {
    const t = setup();
    const gate = deferred<boolean>();
    t.engine.pendingStart = gate;
    const starting = t.controller.start(CONFIG);
    await t.controller.stop();
    gate.resolve(true);
    await starting;
    expect(t.engine.stops).toBe(2);
    expect(t.engine.isListening).toBe(false);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(t.last().elapsed).toBe(0);
    expect(t.eventNames()).toEqual([]);
    expect(t.holds()).toBe(0);
  });

  it("answers and reports with gemini when the configuration names no provider", async () => {
    const t = await started({ provider: undefined as unknown as SessionConfig["provider"] });
    void t.controller.requestChatAnswer("Which provider?");
    expect(t.streams[0].request.provider).toBe("gemini");
    await answerWith(t, "This one.");
    expect(t.events.map((e) => e.params?.provider)).toEqual(["gemini", "gemini", "gemini"]);
  });
});

describe("answers", () => {
  it("says there is nothing to answer for an empty transcript, and sends nothing", async () => {
    const t = await started();
    await t.controller.requestAnswer();
    expect(t.last().error).toBe("Nothing to answer yet — keep speaking.");
    expect(t.streams).toEqual([]);
  });

  it("streams the answer to the latest question, then records and saves it", async () => {
    const t = await started();
    say(t, "Hello there. What is a closure? I use it daily.");
    const pending = t.controller.requestAnswer();
    expect(t.last()).toMatchObject({ answering: true, listening: true, status: "Listening · Answering", answer: "" });
    const request = t.streams[0].request;
    expect(request.provider).toBe("openai");
    expect(request.prompt).toContain("Session context name: Acme\nSession description: Backend role\n");
    expect(request.prompt.endsWith("Question / statement to answer:\nWhat is a closure? I use it daily.\n")).toBe(true);
    t.streams[0].piece("A closure ");
    expect(t.last().streaming).toBe("A closure ");
    await vi.advanceTimersByTimeAsync(1_234);
    t.streams[0].piece("keeps scope. ");
    t.streams[0].finish();
    await pending;
    expect(t.last()).toMatchObject({
      answering: false,
      answer: "A closure keeps scope.",
      streaming: "",
      latencyMs: 1_234,
      status: "Answered in 1234ms",
    });
    expect(t.events.at(-1)).toEqual({
      name: "answer_generated",
      params: { provider: "openai", latency_ms: 1_234, used_documents: 0 },
    });
    await flush();
    expect(t.stored()).toHaveLength(1);
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "notStarted", endedAt: null });
    expect(t.stored()[0].answers).toEqual([
      {
        id: expect.any(String),
        question: "What is a closure? I use it daily.",
        answer: "A closure keeps scope.",
        provider: "openai",
        latencyMs: 1_234,
        timestamp: "2026-01-05T10:00:01.234Z",
        sources: [],
      },
    ]);
  });

  it("tells the screen the question of each answer, and which changes were streamed pieces", async () => {
    const t = await started();
    say(t, "Hello. What is a closure?");
    expect(t.last()).toMatchObject({ question: "", streamedPiece: false });
    void t.controller.requestAnswer();
    expect(t.last()).toMatchObject({ question: "What is a closure?", streamedPiece: false });
    t.streams[0].piece("A closure");
    t.streams[0].piece(" keeps scope.");
    expect(t.snapshots.slice(-2).map((s) => [s.streaming, s.streamedPiece])).toEqual([
      ["A closure", true],
      ["A closure keeps scope.", true],
    ]);
    t.engine.onLevel?.(0.3);
    expect(t.last()).toMatchObject({ streaming: "A closure keeps scope.", streamedPiece: false });
    await answerWith(t, "A closure keeps scope.");
    expect(t.last()).toMatchObject({
      question: "What is a closure?",
      answer: "A closure keeps scope.",
      streamedPiece: false,
    });

    void t.controller.requestChatAnswer("  Why?  ");
    expect(t.last().question).toBe("Why?");
    await answerWith(t, "Because.");
    void t.controller.requestScreenshotAnswer();
    expect(t.last().question).toBe("What's on my screen (screenshot)");
  });

  it("does not answer the same question again within 8 s of its answer", async () => {
    const t = await started();
    say(t, "Why is the sky blue?");
    void t.controller.requestAnswer();
    await answerWith(t, "Scattering.");
    await vi.advanceTimersByTimeAsync(7_900);
    await t.controller.requestAnswer();
    expect(t.streams).toHaveLength(1);
    expect(t.last().error).toBeNull();
    await vi.advanceTimersByTimeAsync(200);
    void t.controller.requestAnswer();
    expect(t.streams).toHaveLength(2);
  });

  it("puts the best chunks of two documents beside the question and records both titles once", async () => {
    const t = setup();
    t.chunksByDoc["doc-a"] = [
      { id: "1", docId: "doc-a", docTitle: "Kubernetes notes", text: "Kubernetes runs pods." },
      { id: "2", docId: "doc-a", docTitle: "Kubernetes notes", text: "Unrelated." },
    ];
    t.chunksByDoc["doc-b"] = [{ id: "3", docId: "doc-b", docTitle: "Kubernetes CV", text: "Ran Kubernetes at scale." }];
    await t.controller.start({ ...CONFIG, selectedDocIds: ["doc-a", "doc-b"] });
    await flush();
    say(t, "Tell me about Kubernetes?");
    void t.controller.requestAnswer();
    expect(t.streams[0].request.prompt).toContain(
      "Relevant documents:\n[Kubernetes notes]\nKubernetes runs pods.\n\n[Kubernetes CV]\nRan Kubernetes at scale.\n\nQuestion",
    );
    await answerWith(t, "Pods.");
    expect(t.events.at(-1)?.params).toMatchObject({ used_documents: 1 });
    expect(t.controller.buildNoteSession().answers[0].sources).toEqual(["Kubernetes notes", "Kubernetes CV"]);

    await t.controller.requestChatAnswer("   ");
    expect(t.streams).toHaveLength(1);
    t.engine.onListeningChanged?.(false);
    void t.controller.requestChatAnswer("  What about Kubernetes?  ");
    expect(t.eventNames().at(-1)).toBe("chat_message_sent");
    expect(t.streams[1].request.prompt).toContain("Relevant documents:\nNo uploaded documents matched.");
    expect(t.streams[1].request.prompt.endsWith("\nWhat about Kubernetes?\n")).toBe(true);
    expect(t.last().listening).toBe(false);
    await answerWith(t, "Typed.");
    expect(t.controller.buildNoteSession().answers[1]).toMatchObject({
      question: "What about Kubernetes?",
      sources: [],
    });
  });

  it("keeps what had arrived beside the error of a failed stream", async () => {
    const t = await started();
    say(t, "What is a monad?");
    const pending = t.controller.requestAnswer();
    t.streams[0].piece("A monad is");
    t.streams[0].fail(new Error("AI error (500): boom"));
    await pending;
    expect(t.last()).toMatchObject({
      streaming: "A monad is",
      error: "AI error (500): boom",
      status: null,
      answering: false,
    });
    const chat = t.controller.requestChatAnswer("And then?");
    t.streams[1].fail({});
    await chat;
    expect(t.last().error).toBe("Chat failed.");
    expect(t.stored()).toEqual([]);
  });

  it("answers a screenshot, and shows a failed capture's own text", async () => {
    const t = await started();
    say(t, "Solve the puzzle on screen.");
    const pending = t.controller.requestScreenshotAnswer();
    expect(t.eventNames().at(-1)).toBe("screenshot_answer_requested");
    expect(t.last().status).toBe("Capturing screen…");
    await flush();
    expect(t.last().status).toBe("Listening · Answering");
    expect(t.streams[0].request).toMatchObject({ imageBase64: "/9j/IMAGE", imageMimeType: "image/jpeg" });
    expect(t.streams[0].request.prompt).toContain(
      "Recent conversation transcript (may add context):\nSolve the puzzle on screen.\n",
    );
    await answerWith(t, "42.");
    await pending;
    expect(t.controller.buildNoteSession().answers[0]).toMatchObject({
      question: "Screenshot of my screen",
      sources: [],
    });

    t.captureScreen.mockRejectedValueOnce("Could not read screen size.");
    await t.controller.requestScreenshotAnswer();
    expect(t.last()).toMatchObject({ error: "Could not read screen size.", status: null, answering: false });
    t.captureScreen.mockRejectedValueOnce({});
    await t.controller.requestScreenshotAnswer();
    expect(t.last().error).toBe("Could not capture the screen.");
  });
});

describe("one answer at a time", () => {
  it("takes no request while a screen capture runs, nor after a stop during it", async () => {
    const t = await started();
    say(t, "What is on screen?");
    const capture = deferred<string>();
    t.captureScreen.mockReturnValueOnce(capture.promise);
    const shot = t.controller.requestScreenshotAnswer();
    await t.controller.requestAnswer();
    await t.controller.requestChatAnswer("Typed meanwhile");
    expect(t.streams).toEqual([]);
    await t.controller.stop();
    expect(t.last().answering).toBe(false);
    await t.controller.requestAnswer();
    capture.resolve("/9j/LATE");
    await shot;
    expect(t.streams).toEqual([]);
    expect(t.last().answering).toBe(false);
  });

  it("takes no request while stop waits for the engine, and a cancelled answer shows no error", async () => {
    const t = await started();
    say(t, "What is a closure?");
    const first = t.controller.requestAnswer();
    t.engine.pendingStop = deferred<void>();
    const stopping = t.controller.stop();
    await first;
    expect(t.last().error).toBeNull();
    await t.controller.requestAnswer();
    await t.controller.requestChatAnswer("hello there");
    await t.controller.requestScreenshotAnswer();
    expect(t.streams).toHaveLength(1);
    expect(t.captureScreen).not.toHaveBeenCalled();
    t.engine.pendingStop.resolve();
    await stopping;
    expect(t.last()).toMatchObject({ answering: false, status: null });
  });
});

describe("segments", () => {
  it("joins growth within 5 s and starts a new segment after a longer pause", async () => {
    const t = await started();
    say(t, "Hello there.");
    await vi.advanceTimersByTimeAsync(3_000);
    say(t, "Hello there. How are you?");
    await vi.advanceTimersByTimeAsync(10_000);
    say(t, "Hello there. How are you? Fine.");
    expect(t.controller.buildNoteSession().segments).toEqual([
      {
        id: expect.any(String),
        text: "Hello there. How are you?",
        role: "them",
        timestamp: "2026-01-05T10:00:00.000Z",
        isFinal: true,
      },
      { id: expect.any(String), text: "Fine.", role: "them", timestamp: "2026-01-05T10:00:13.000Z", isFinal: true },
    ]);
  });

  it("treats a dropped trailing mark as growth, and rewrites the last segment only on a real change", async () => {
    const t = await started();
    say(t, "第一句。");
    await vi.advanceTimersByTimeAsync(10_000);
    say(t, "第一句 第二句。");
    await vi.advanceTimersByTimeAsync(10_000);
    say(t, "第一句 第二句 第三句");
    expect(t.controller.buildNoteSession().segments.map((s) => s.text)).toEqual(["第一句。", "第二句。", "第三句"]);
    say(t, "Something else entirely");
    expect(t.controller.buildNoteSession().segments.map((s) => s.text)).toEqual([
      "第一句。",
      "第二句。",
      "Something else entirely",
    ]);
  });
});

describe("saving", () => {
  it("saves nothing and makes no minutes with Save Transcript off", async () => {
    const t = await started({ saveTranscript: false });
    say(t, "What is a closure?");
    void t.controller.requestAnswer();
    await answerWith(t, "A function.");
    await t.controller.stop();
    await t.controller.finalizeSession();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.saveLog).toEqual([]);
    expect(t.minutes).toEqual([]);
  });

  it("ends a session with transcript: processing, the minutes, complete", async () => {
    const t = await started();
    say(t, "We ship on Friday. Who owns QA?");
    void t.controller.requestAnswer();
    await answerWith(t, "Dana.");
    await t.controller.stop();
    const finishing = t.controller.finalizeSession();
    await flush();
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "processing", endedAt: "2026-01-05T10:00:00.000Z" });
    expect(t.minutes).toHaveLength(1);
    expect(t.minutes[0].request).toMatchObject({ provider: "openai", timeoutMs: 120_000 });
    expect(t.minutes[0].request.prompt).toContain(
      "Context: Acme\nSession description: Backend role\n\nTranscript:\nThem: We ship on Friday. Who owns QA?\n\nSuggested answers given during the session:\nQ: Who owns QA?\nA: Dana.\n\n",
    );
    t.minutes[0].result.resolve("## Meeting overview\n- Shipping");
    await finishing;
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "complete", summary: "## Meeting overview\n- Shipping" });
    expect(t.events.at(-1)).toEqual({ name: "session_saved", params: { answer_count: 1, summary_status: "complete" } });
    await t.controller.finalizeSession();
    expect(t.minutes).toHaveLength(1);
  });

  it("End session returns while the last texts are still out; the record and its minutes wait for them", async () => {
    const t = await started({}, { realEngine: true });
    // Transcriptions take 4 s; speech goes on up to the moment of End session.
    slowTranscriptions(t, 4_000);
    for (let i = 1; i <= 6; i++) {
      speakChunk(t, i * 1000);
      await vi.advanceTimersByTimeAsync(700);
    }
    t.audio.deliver(new Float32Array(6_000).fill(7000.5 / 32767)); // the tail: 0.375 s
    let stopped = false;
    void t.controller.stop().then(() => (stopped = true));
    await flush();
    // Back to the create-session screen at once: the network is not waited for.
    expect(stopped).toBe(true);
    const finishing = t.controller.finalizeSession();
    // Four chunks and the tail are still out or queued (three at a time): the last answers 7.8 s after the stop.
    await vi.advanceTimersByTimeAsync(7_700);
    expect(t.saveLog).toEqual([]);
    await vi.advanceTimersByTimeAsync(200);
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "processing" });
    const spokenOrder = "piece 750 piece 1500 piece 2250 piece 3000 piece 3750 piece 4500 piece 5250";
    expect(transcriptToText(t.stored()[0])).toBe(`Them: ${spokenOrder}`);
    expect(t.minutes[0].request.prompt).toContain(`Transcript:\nThem: ${spokenOrder}\n`);
    t.minutes[0].result.resolve("## Minutes");
    await finishing;
  });

  it("a program that ends during the minutes: the next sign-in asks for them once more", async () => {
    const t = await started();
    say(t, "We ship on Friday.");
    await t.controller.stop();
    void t.controller.finalizeSession();
    await flush();
    expect(t.stored()[0].summaryStatus).toBe("processing");
    expect(t.storage.has(`${MINUTES_OWED_PREFIX}user-1`)).toBe(true);
    // The program ends here; the next one signs the account in.
    const next = new SessionSaves(t.saveDeps);
    const writing = next.writeBack("user-1");
    await flush();
    expect(t.minutes.map((m) => m.request.prompt)).toEqual([
      expect.stringContaining("Them: We ship on Friday."),
      `minutes again of ${t.stored()[0].id}`,
    ]);
    t.minutes[1].result.resolve("## Minutes, at last");
    await writing;
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "complete", summary: "## Minutes, at last" });
    expect(t.storage.has(`${MINUTES_OWED_PREFIX}user-1`)).toBe(false);
  });

  it("a program that ends while the last texts come in leaves a record that the next program's sign-in finishes", async () => {
    const t = await started({}, { realEngine: true });
    slowTranscriptions(t, 3_000);
    speakChunk(t, 1000);
    await vi.advanceTimersByTimeAsync(3_000);
    expect(t.last().transcript).toBe("piece 750");
    speakChunk(t, 2000);
    speakChunk(t, 3000);
    const pressedAt = new Date(Date.now()).toISOString();
    await t.controller.stop();
    void t.controller.finalizeSession();
    await vi.advanceTimersByTimeAsync(1_000);
    // Quit: the program ends with two texts still out; nothing of it runs any more.
    endProgram();
    expect(t.saveLog).toEqual([]);

    const next = new SessionSaves({ ...t.saveDeps, programId: "the next program" });
    await next.writeBack("user-1");
    // What the ended program marked as its own is taken once its marks have lapsed.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.minutes).toHaveLength(1);
    expect(t.minutes[0].request.prompt).toBe(`minutes again of ${t.stored()[0].id}`);
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "processing", endedAt: pressedAt });
    t.minutes[0].result.resolve("## Minutes of what was said");
    await flush();
    expect(t.stored()[0]).toMatchObject({
      summaryStatus: "complete",
      summary: "## Minutes of what was said",
      endedAt: pressedAt,
    });
    expect(transcriptToText(t.stored()[0])).toBe("Them: piece 750");
    await next.writeBack("user-1");
    expect(t.minutes).toHaveLength(1);
    expect(t.storage.size).toBe(0);
  });

  it("ends a session with typed answers only with one complete save and no minutes", async () => {
    const t = await started({ title: "  ", type: "call" });
    void t.controller.requestChatAnswer("What is Rust?");
    await answerWith(t, "A language.");
    await t.controller.stop();
    const before = t.saveLog.length;
    await t.controller.finalizeSession();
    expect(t.saveLog.length - before).toBe(1);
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "complete", summary: null, title: "Call session" });
    expect(t.minutes).toEqual([]);
    expect(t.eventNames()).not.toContain("session_saved");
  });

  it("marks the minutes failed when they fail", async () => {
    const t = await started();
    say(t, "Some talk.");
    const finishing = t.controller.finalizeSession();
    await flush();
    t.minutes[0].result.reject(new Error("AI did not answer in time. Please try again."));
    await finishing;
    expect(t.stored()[0].summaryStatus).toBe("failed");
    expect(t.warnings).toContainEqual(["minutes generation failed", expect.any(Error)]);
    expect(t.events.at(-1)).toEqual({ name: "session_saved", params: { answer_count: 0, summary_status: "failed" } });
  });

  it("lands the newest record last, with one save in flight at a time", async () => {
    const t = await started();
    say(t, "What is a closure?");
    t.holdSaves();
    void t.controller.requestAnswer();
    await answerWith(t, "A function.");
    await t.controller.stop();
    const finishing = t.controller.finalizeSession();
    await flush();
    // The answer's save hangs; "processing" waits behind it.
    expect(t.saveLog.map((s) => s.record.summaryStatus)).toEqual(["notStarted"]);
    t.releaseSaves();
    await flush();
    t.minutes[0].result.resolve("## Minutes");
    await finishing;
    expect(t.saveLog.map((s) => s.record.summaryStatus)).toEqual(["notStarted", "processing", "complete"]);
    expect(t.maxInFlight()).toBe(1);
    expect(t.stored()[0]).toMatchObject({ summaryStatus: "complete", summary: "## Minutes" });
  });

  it("saves about every 30 s while the transcript changes, and not when it does not", async () => {
    const t = await started();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.saveLog).toEqual([]);
    say(t, "First words.");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.saveLog).toHaveLength(1);
    expect(t.stored()[0]).toMatchObject({
      summaryStatus: "notStarted",
      segments: [expect.objectContaining({ text: "First words." })],
    });
    await vi.advanceTimersByTimeAsync(90_000);
    expect(t.saveLog).toHaveLength(1);
    say(t, "First words. More.");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.saveLog).toHaveLength(2);
    await t.controller.stop();
    say(t, "First words. More. After the end.");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(t.saveLog).toHaveLength(2);
  });

  it("keeps every change of the transcript in local storage, so the next sign-in writes what a killed program said", async () => {
    const t = await started();
    say(t, "First words.");
    await vi.advanceTimersByTimeAsync(30_000);
    expect(t.saveLog).toHaveLength(1);
    say(t, "First words. Said after the save.");
    say(t, "First words. Said after the save. And the last ones.");
    await flush();
    expect(t.saveLog).toHaveLength(1);
    expect(t.journal().map((r) => r.segments.map((s) => s.text).join(" "))).toEqual([
      "First words. Said after the save. And the last ones.",
    ]);

    // The program ends here without a word; the next one signs the account in.
    const next = new SessionSaves(t.saveDeps);
    await next.writeBack("user-1");
    expect(
      t
        .stored()[0]
        .segments.map((s) => s.text)
        .join(" "),
    ).toBe("First words. Said after the save. And the last ones.");
    expect(t.journal()).toEqual([]);
  });

  it("keeps the transcript's changes in a task that follows them, with one write for changes that come together", async () => {
    const t = await started();
    const keep = vi.spyOn(t.saves, "keep");
    const kept = () => keep.mock.calls.map(([, record]) => record.segments.map((s) => s.text).join(" "));
    say(t, "One");
    say(t, "One two");
    // Not while the change is drawn: in a task that follows at once.
    expect(kept()).toEqual([]);
    await flush();
    expect(kept()).toEqual(["One two"]);
    say(t, "One two three");
    await flush();
    expect(kept()).toEqual(["One two", "One two three"]);
  });

  it("leaves the record alone when the transcript changes but its segments do not", async () => {
    const t = await started();
    say(t, "你好。");
    await flush();
    const keep = vi.spyOn(t.saves, "keep");
    const build = vi.spyOn(t.controller, "buildNoteSession");
    // The merge drops the full stop of "你好。" when the next text is already there.
    say(t, "你好");
    expect(t.last().transcript).toBe("你好");
    await flush();
    expect(build).not.toHaveBeenCalled();
    expect(keep).not.toHaveBeenCalled();
    say(t, "你好 再见");
    await flush();
    expect(keep).toHaveBeenCalledTimes(1);
    expect(t.journal()[0].segments.map((s) => s.text)).toEqual(["你好。 再见"]);
  });

  it("keeps the record of an account that signed out during the minutes for that account", async () => {
    const t = await started();
    say(t, "Talk before the switch.");
    await t.controller.stop();
    const finishing = t.controller.finalizeSession();
    await flush();
    t.account.uid = "user-2";
    t.minutes[0].result.resolve("## Minutes");
    await finishing;
    expect(t.saveLog.every((s) => s.uid === "user-1")).toBe(true);
    expect(t.stored("user-1")[0].summaryStatus).toBe("processing");
    expect(t.stored("user-2")).toEqual([]);
    expect(t.journal()).toMatchObject([{ summaryStatus: "complete", summary: "## Minutes" }]);

    await t.saves.writeBack("user-1");
    expect(t.stored("user-1")[0].summaryStatus).toBe("processing");
    t.account.uid = "user-1";
    await t.saves.writeBack("user-1");
    expect(t.stored("user-1")[0]).toMatchObject({ summaryStatus: "complete", summary: "## Minutes" });
    expect(t.storage.size).toBe(0);
  });

  it.each([
    ["come", "complete", "## Minutes"],
    ["fail", "failed", new Error("AI error (500): busy")],
  ] as const)(
    "an account that signs out while the last texts come in is asked for its minutes at its next sign-in, once; when they %s the record is %s",
    async (_, status, answer) => {
      const t = await started();
      say(t, "Talk before the switch.");
      t.engine.pendingSettle = deferred();
      await t.controller.stop();
      const finishing = t.controller.finalizeSession();
      await flush();
      t.account.uid = "user-2";
      say(t, "Talk before the switch. And the last words.");
      t.engine.pendingSettle.resolve();
      await finishing;
      // Not asked for on the account's behalf while another is signed in, and not given up either.
      expect(t.minutes).toEqual([]);
      expect(t.saveLog).toEqual([]);
      expect(t.journal()).toMatchObject([{ summaryStatus: "processing", endedAt: "2026-01-05T10:00:00.000Z" }]);

      t.account.uid = "user-1";
      const writing = t.saves.writeBack("user-1");
      await flush();
      expect(t.minutes).toHaveLength(1);
      expect(t.stored()[0]).toMatchObject({ summaryStatus: "processing" });
      if (typeof answer === "string") t.minutes[0].result.resolve(answer);
      else t.minutes[0].result.reject(answer);
      await writing;
      expect(t.stored()[0]).toMatchObject({
        summaryStatus: status,
        summary: typeof answer === "string" ? answer : null,
        endedAt: "2026-01-05T10:00:00.000Z",
      });
      expect(transcriptToText(t.stored()[0])).toBe("Them: Talk before the switch. And the last words.");
      await t.saves.writeBack("user-1");
      expect(t.minutes).toHaveLength(1);
      expect(t.storage.size).toBe(0);
    },
  );

  it("saves nothing for a session started without an account", async () => {
    const t = await started({}, { uid: null });
    say(t, "Talk.");
    t.account.uid = "user-1";
    await vi.advanceTimersByTimeAsync(30_000);
    await t.controller.finalizeSession();
    expect(t.saveLog).toEqual([]);
    expect(t.minutes).toEqual([]);
  });
});

describe("the live-session flag", () => {
  it("is held once, without a gap, from start until the last save of the ended session has settled", async () => {
    const t = setup();
    expect(t.holds()).toBe(0);
    await t.controller.start(CONFIG);
    expect(t.holds()).toBe(1);
    say(t, "Talk.");
    // "End session": stop, then the finalisation at once; then the overlay's own stop as it closes.
    await t.controller.stop();
    const finishing = t.controller.finalizeSession();
    void t.controller.stop();
    await flush();
    t.holdSaves();
    t.minutes[0].result.resolve("## Minutes");
    await flush();
    expect(t.holds()).toBe(1);
    t.releaseSaves();
    await finishing;
    expect(t.holdLog).toEqual([1, 0]);
  });

  it.each([
    ["is never finalised (the overlay went away)", () => flush()],
    ["is finalised with nothing to save", (t: ReturnType<typeof setup>) => t.controller.finalizeSession()],
  ])("is let go after a stop when the session %s", async (_, end) => {
    const t = await started();
    await t.controller.stop();
    expect(t.holds()).toBe(1);
    await end(t);
    expect(t.holdLog).toEqual([1, 0]);
  });
});
