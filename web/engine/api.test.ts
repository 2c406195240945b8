// @vitest-environment node
// The API client over HTTP against the local cloud, signed in through the
// real account SDK.
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../test/deferred";
import { startSignedInCloud, type LocalCloud } from "../test/localCloud";

type Api = typeof import("./api") & { apiClient: typeof import("./live").apiClient };
type ShellCloud = typeof import("../shell/cloud");

let cloud: LocalCloud;
let api: Api;
let shellCloud: ShellCloud;
let email: string;

interface LoggedRequest {
  method: string;
  path: string;
  headers: Record<string, string>;
  body: Record<string, unknown>;
}

const fault = (path: string, settings: Record<string, unknown>) =>
  cloud.admin("POST", "/ai/faults", { path, ...settings });

async function lastRequest(path: string): Promise<LoggedRequest> {
  const { requests } = await cloud.admin<{ requests: LoggedRequest[] }>("GET", `/requests?path=${path}&limit=1`);
  return requests[0];
}

const answerPrompt = (question: string) =>
  ["Relevant documents:", "No uploaded documents matched.", "", "Question / statement to answer:", question].join("\n");

/** A client with short bounds, so the time-out paths run in a moment. */
function quickClient(bounds: { streamIdleMs?: number; transcribeTimeoutMs?: number; plainAnswerTimeoutMs?: number }) {
  return api.createApiClient({ apiBase: cloud.info.api, currentAccount: shellCloud.currentAccount, ...bounds });
}

async function failure(promise: Promise<unknown>): Promise<Error> {
  try {
    await promise;
  } catch (error) {
    return error as Error;
  }
  throw new Error("expected a failure");
}

beforeAll(async () => {
  ({ cloud, email } = await startSignedInCloud("api", {}));
  shellCloud = await import("../shell/cloud");
  api = { ...(await import("./api")), apiClient: (await import("./live")).apiClient };
});

afterAll(async () => {
  await cloud?.stop();
});

beforeEach(async () => {
  await cloud.admin("DELETE", "/ai/faults");
});

describe("wire format", () => {
  it("sends the transcription body in its key order, the language only when given", async () => {
    await fault("/ai/transcribe", { status: 200, body: { text: "  hello there \n" }, times: 2 });
    const wavBytes = new Uint8Array([82, 73, 70, 70, 0, 255, 128]);
    expect(await api.apiClient.transcribeWav({ wavBytes, filename: "live_x.wav", language: "de" })).toBe("hello there");
    const sent = await lastRequest("/ai/transcribe");
    expect(sent.method).toBe("POST");
    expect(sent.headers["content-type"]).toBe("application/json");
    expect(sent.headers.authorization).toBe("Bearer (redacted)");
    expect(Object.entries(sent.body)).toEqual([
      ["audioBase64", Buffer.from(wavBytes).toString("base64")],
      ["mimeType", "audio/wav"],
      ["filename", "live_x.wav"],
      ["language", "de"],
    ]);

    await api.apiClient.transcribeWav({ wavBytes });
    const bare = await lastRequest("/ai/transcribe");
    expect(Object.keys(bare.body)).toEqual(["audioBase64", "mimeType", "filename"]);
    expect(bare.body.filename).toMatch(/^live_\d{13}\.wav$/);
  });

  it.each([
    ["no image", {}, ["provider", "prompt"]],
    ["an empty image", { imageBase64: "" }, ["provider", "prompt"]],
    ["an image", { imageBase64: "/9j/AA==" }, ["provider", "prompt", "imageBase64", "imageMimeType"]],
  ])("sends chat bodies with %s in their key order", async (_, image, keys) => {
    const request = { provider: "openai", prompt: answerPrompt("Why?"), ...image };
    await api.apiClient.streamChat(request);
    const streamed = await lastRequest("/ai/chat-stream");
    expect(Object.keys(streamed.body)).toEqual(keys);
    expect(streamed.headers.accept).toBe("text/plain");
    expect(streamed.headers["content-type"]).toBe("application/json");
    await api.apiClient.completeChat(request);
    const plain = await lastRequest("/ai/chat");
    expect(plain.body).toEqual(streamed.body);
    if (keys.length === 4) expect(plain.body.imageMimeType).toBe("image/jpeg");
  });

  it("warms up with an authorised GET and ignores the answer's status", async () => {
    await fault("/ai/warm", { status: 503, body: "down", times: 1 });
    await expect(api.apiClient.warmAi()).resolves.toBeUndefined();
    const sent = await lastRequest("/ai/warm");
    expect(sent.method).toBe("GET");
    expect(sent.headers.authorization).toBe("Bearer (redacted)");
  });
});

describe("streamed answers", () => {
  it("decodes a character split across two pieces, reports untrimmed text and returns it trimmed", async () => {
    await fault("/ai/chat-stream", { splitMultibyte: true, pieceBytes: 9, gapMs: 30, times: 1 });
    const seen: string[] = [];
    const answer = await api.apiClient.streamChat({
      provider: "gemini",
      prompt: answerPrompt("Is 5 € fair?"),
      onStreamText: (text) => seen.push(text),
    });
    expect(seen.length).toBeGreaterThan(1);
    expect(seen.every((text) => !text.includes("\uFFFD"))).toBe(true);
    expect(seen.at(-1)).toMatch(/\n$/);
    expect(answer).toBe(seen.at(-1)!.trim());
    expect(answer).toMatch(/^Answer to: Is 5 € fair\?/);
  });

  it("asks the plain endpoint when the stream is blank, and fails when that is blank too", async () => {
    await fault("/ai/chat-stream", { text: " \n\t ", times: 2 });
    await fault("/ai/chat", { text: "From the plain endpoint", times: 1 });
    const seen: string[] = [];
    const request = { provider: "openai", prompt: "x", onStreamText: (text: string) => seen.push(text) };
    expect(await api.apiClient.streamChat(request)).toBe("From the plain endpoint");
    expect(seen.at(-1)).toBe("From the plain endpoint");

    await fault("/ai/chat", { text: "   ", times: 1 });
    await expect(api.apiClient.streamChat(request)).rejects.toThrow(/^AI returned an empty response\.$/);
  });

  it("fails with the transport's error when the connection drops mid-answer", async () => {
    await fault("/ai/chat-stream", { dropAfterPieces: 2, pieceBytes: 8, gapMs: 2, times: 1 });
    const seen: string[] = [];
    const error = await failure(
      api.apiClient.streamChat({
        provider: "openai",
        prompt: answerPrompt("Drop?"),
        onStreamText: (t) => seen.push(t),
      }),
    );
    expect(api.isCancellation(error)).toBe(false);
    expect(error.message).not.toBe("");
    // Two pieces of 8 bytes arrived, in one read or two.
    expect(seen.at(-1)).toBe("Answer to: Drop?");
  });
});

describe("cancellation and time-outs", () => {
  it.each([
    ["before any answer", { path: "/ai/chat-stream", hang: true }],
    ["in the middle of the stream", { path: "/ai/chat-stream", stallAfterPieces: 1 }],
    ["during the blank stream's fallback", { path: "/ai/chat", hang: true }],
  ])("cancels %s", async (_, settings) => {
    await cloud.admin("POST", "/ai/faults", settings);
    if (settings.path === "/ai/chat") await fault("/ai/chat-stream", { text: "" });
    const controller = new AbortController();
    const pending = api.apiClient.streamChat({
      provider: "openai",
      prompt: answerPrompt("Hang?"),
      signal: controller.signal,
      onStreamText: () => {},
    });
    setTimeout(() => controller.abort(), 150);
    expect(api.isCancellation(await failure(pending))).toBe(true);
  });

  it("bounds the wait for every piece of a stream, the first included, but not the whole stream", async () => {
    const client = quickClient({ streamIdleMs: 600 });
    for (const settings of [{ hang: true }, { firstByteDelayMs: 5000 }, { stallAfterPieces: 2 }]) {
      await fault("/ai/chat-stream", { ...settings, times: 1 });
      const error = await failure(client.streamChat({ provider: "openai", prompt: "x", onStreamText: () => {} }));
      expect(error).toBeInstanceOf(api.ApiTimeoutError);
      expect(error.message).toBe(api.STREAM_STALLED_MESSAGE);
    }
    // About 15 pieces 60 ms apart: longer than the bound in all, never idle that long.
    await fault("/ai/chat-stream", { pieceBytes: 10, gapMs: 60, times: 1 });
    const started = Date.now();
    await expect(client.streamChat({ provider: "openai", prompt: answerPrompt("Slow?") })).resolves.toMatch(
      /^Answer to/,
    );
    expect(Date.now() - started).toBeGreaterThan(600);
  });

  it("gives the plain answer after a blank stream the plain bound, not the stream's idle bound", async () => {
    // The bounds run on fake time, moved on only once the plain request is
    // out: the stream itself then gets all the real time it needs, however
    // busy the machine. The plain endpoint sends nothing until its whole
    // answer is ready: here its request waits at the door until let go.
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      let plainRequest = deferred<AbortSignal>();
      let letGo = deferred();
      const holdingFetch: typeof fetch = async (input, init) => {
        if (String(input).endsWith("/ai/chat")) {
          const signal = init!.signal!;
          plainRequest.resolve(signal);
          signal.addEventListener("abort", () => letGo.resolve());
          await letGo.promise;
        }
        return fetch(input, init);
      };
      const client = api.createApiClient({
        apiBase: cloud.info.api,
        currentAccount: shellCloud.currentAccount,
        fetch: holdingFetch,
        streamIdleMs: 200,
        plainAnswerTimeoutMs: 2_000,
      });
      await fault("/ai/chat-stream", { text: " ", times: 2 });
      await fault("/ai/chat", { text: "Slow but whole", times: 1 });
      const answered = client.streamChat({ provider: "openai", prompt: "x" });
      const signal = await plainRequest.promise;
      vi.advanceTimersByTime(1_999);
      expect(signal.aborted).toBe(false);
      letGo.resolve();
      expect(await answered).toBe("Slow but whole");

      plainRequest = deferred<AbortSignal>();
      letGo = deferred();
      const timedOut = failure(client.streamChat({ provider: "openai", prompt: "x" }));
      const held = await plainRequest.promise;
      vi.advanceTimersByTime(1_999);
      expect(held.aborted).toBe(false);
      vi.advanceTimersByTime(1);
      const error = await timedOut;
      expect(error).toBeInstanceOf(api.ApiTimeoutError);
      expect(error.message).toBe(api.CHAT_TIMEOUT_MESSAGE);
    } finally {
      vi.useRealTimers();
    }
  });

  it("bounds a transcription and a plain answer", async () => {
    await fault("/ai/transcribe", { hang: true, times: 1 });
    const error = await failure(
      quickClient({ transcribeTimeoutMs: 300 }).transcribeWav({ wavBytes: new Uint8Array(4) }),
    );
    expect(error.message).toBe(api.TRANSCRIBE_TIMEOUT_MESSAGE);

    await fault("/ai/chat", { hang: true, times: 1 });
    const slow = await failure(api.apiClient.completeChat({ provider: "openai", prompt: "minutes", timeoutMs: 300 }));
    expect(slow).toBeInstanceOf(api.ApiTimeoutError);
    expect(slow.message).toBe(api.CHAT_TIMEOUT_MESSAGE);
  });
});

describe("failed responses", () => {
  const long = "x".repeat(300);
  const emoji = `${"a".repeat(239)}😀${"b".repeat(20)}`;
  it.each([
    [429, { error: "quota exceeded" }, "AI error (429): quota exceeded"],
    [400, { error: { message: "Bad input" } }, "AI error (400): Bad input"],
    [500, long, `AI error (500): ${"x".repeat(240)}…`],
    [500, emoji, `AI error (500): ${"a".repeat(239)}…`],
    [401, "", "Your session was refreshed — please try again."],
    [401, { error: "anything" }, "Your session was refreshed — please try again."],
    [500, { error: "Invalid ID token supplied" }, "Your session was refreshed — please try again."],
    [500, { error: "Please refresh your session" }, "Your session was refreshed — please try again."],
    [500, { error: "Firestore unavailable" }, "AI error (500): database unavailable"],
    [
      500,
      { error: "FIREBASE and Flutter down, see https://status.example/x  now" },
      "AI error (500): service and app down, see now",
    ],
    [502, "", "Something went wrong. Please try again."],
    [503, "   ", "Something went wrong. Please try again."],
    [500, { error: { message: "" } }, "Something went wrong. Please try again."],
    [500, { error: { message: "   " } }, "Something went wrong. Please try again."],
    [500, { error: { message: 42 } }, "AI error (500): 42"],
    [500, { error: { message: null } }, "Something went wrong. Please try again."],
    [500, { error: { message: { code: 7 } } }, 'AI error (500): {"code":7}'],
    [500, { error: { code: 7 } }, 'AI error (500): {"error":{"code":7}}'],
    [500, "null", "AI error (500): null"],
    [500, ["a", "b"], 'AI error (500): ["a","b"]'],
    [500, '"bare"', 'AI error (500): "bare"'],
  ])("status %i with %j reads as the sentence", async (status, body, sentence) => {
    await fault("/ai/chat", { status, body, times: 1 });
    await fault("/ai/chat-stream", { status, body, times: 1 });
    await expect(api.apiClient.completeChat({ provider: "openai", prompt: "x" })).rejects.toThrow(sentence);
    const streamed = await failure(api.apiClient.streamChat({ provider: "openai", prompt: "x" }));
    expect(streamed.message).toBe(sentence);
  });

  it("reads a text that is not a string as none", async () => {
    await fault("/ai/chat", { status: 200, body: { text: 42 }, times: 1 });
    await expect(api.apiClient.completeChat({ provider: "openai", prompt: "x" })).rejects.toThrow(
      api.EMPTY_RESPONSE_MESSAGE,
    );
    await fault("/ai/transcribe", { status: 200, body: { text: ["no"] }, times: 1 });
    expect(await api.apiClient.transcribeWav({ wavBytes: new Uint8Array(4) })).toBe("");
    await fault("/ai/chat", { status: 200, body: "not json", times: 1 });
    await expect(api.apiClient.completeChat({ provider: "openai", prompt: "x" })).rejects.toThrow(SyntaxError);
  });
});

describe("tokens", () => {
  it("forces a new token after a 401, so the refreshed-session sentence holds", async () => {
    // Long enough for the sign-in's own look-up with the new token.
    await cloud.admin("POST", "/tokens", { idTokenLifetimeS: 3 });
    await shellCloud.signOutAccount();
    await shellCloud.signInWithPassword(email, "secret-password");
    // The account SDK believes its token good for an hour; the server lets it
    // expire within three seconds.
    const stale = await shellCloud.currentAccount()!.getIdToken();
    let status = 200;
    for (let i = 0; i < 80 && status !== 401; i += 1) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      status = (await fetch(`${cloud.info.api}/ai/warm`, { headers: { Authorization: `Bearer ${stale}` } })).status;
    }
    expect(status).toBe(401);
    await cloud.admin("POST", "/tokens", { idTokenLifetimeS: 3600 });

    await expect(api.apiClient.completeChat({ provider: "openai", prompt: "x" })).rejects.toThrow(
      api.REFRESHED_SESSION_MESSAGE,
    );
    await expect(api.apiClient.completeChat({ provider: "openai", prompt: "x" })).resolves.toMatch(/^Echo: x/);
    expect(await shellCloud.currentAccount()!.getIdToken()).not.toBe(stale);
  });

  it("needs a signed-in, registered account with a token", async () => {
    const withAccount = (account: unknown) =>
      api.createApiClient({
        apiBase: cloud.info.api,
        currentAccount: () => account as ReturnType<ShellCloud["currentAccount"]>,
      });
    await expect(withAccount(null).warmAi()).rejects.toThrow(/^Sign in to use AI features\.$/);
    await expect(withAccount({ isAnonymous: true }).warmAi()).rejects.toThrow(/^Sign in to use AI features\.$/);
    await expect(withAccount({ isAnonymous: false, getIdToken: async () => "" }).warmAi()).rejects.toThrow(
      /^Could not get auth token\. Sign in again\.$/,
    );
  });
});

describe("small helpers", () => {
  it("maps language names case-sensitively, everything else to English", () => {
    const cases: [string, string][] = [
      ["English", "en"],
      ["Arabic", "ar"],
      ["Romanian", "ro"],
      ["english", "en"],
      ["Swedish", "en"],
      ["", "en"],
      ["constructor", "en"],
    ];
    for (const [name, code] of cases) expect(api.languageCodeFor(name)).toBe(code);
  });

  it("encodes Base64 as the standard padded alphabet, across slice boundaries", () => {
    for (const size of [0, 1, 2, 3, 32_767, 32_768, 32_769, 100_001]) {
      const bytes = Uint8Array.from({ length: size }, (_, i) => (i * 7919) % 256);
      expect(api.bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    }
  });
});
