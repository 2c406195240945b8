/**
 * The client of the cloud API: warm-up, transcription, streamed and plain
 * answers, all authorised by the signed-in user's ID token, and the one way
 * every failed response becomes a sentence for the user.
 *
 * Waits are bounded: a streamed answer fails when no piece arrives for
 * `streamIdleMs` (the wait for the first piece included), a transcription
 * after `transcribeTimeoutMs`, a plain answer after the `timeoutMs` its
 * caller gives, and the plain answer asked for after a blank stream after
 * `plainAnswerTimeoutMs`. After a 401 the next token request forces a refresh, so the
 * "session was refreshed" sentence is true.
 */
import type { Account } from "../shell/cloud";
import { firstChars } from "./text";

export const REFRESHED_SESSION_MESSAGE = "Your session was refreshed — please try again.";
export const SIGN_IN_MESSAGE = "Sign in to use AI features.";
export const NO_TOKEN_MESSAGE = "Could not get auth token. Sign in again.";
export const EMPTY_RESPONSE_MESSAGE = "AI returned an empty response.";
export const GENERIC_ERROR_MESSAGE = "Something went wrong. Please try again.";
export const STREAM_STALLED_MESSAGE = "The answer stopped arriving. Please try again.";
export const TRANSCRIBE_TIMEOUT_MESSAGE = "Transcription timed out.";
export const CHAT_TIMEOUT_MESSAGE = "AI did not answer in time. Please try again.";

export const STREAM_IDLE_TIMEOUT_MS = 30_000;
export const TRANSCRIBE_TIMEOUT_MS = 20_000;
/** The plain endpoint sends its whole answer at once: it gets this long in all. */
export const PLAIN_ANSWER_TIMEOUT_MS = 120_000;

export const LANGUAGE_CODE_BY_NAME: Readonly<Record<string, string>> = {
  English: "en",
  Chinese: "zh",
  Hindi: "hi",
  Spanish: "es",
  French: "fr",
  German: "de",
  Russian: "ru",
  Portuguese: "pt",
  Italian: "it",
  Romanian: "ro",
  Dutch: "nl",
  Arabic: "ar",
};

export interface TranscribeRequest {
  wavBytes: Uint8Array;
  /** Default: "live_" + the time in milliseconds + ".wav". */
  filename?: string;
  /** ISO 639-1 code; left out of the request when absent. */
  language?: string;
}

export interface ChatRequest {
  provider: string;
  prompt: string;
  /** Base64 without a data-URL prefix; sent only when not empty. */
  imageBase64?: string;
  /** Default "image/jpeg". */
  imageMimeType?: string;
  /** Cancels a streamed answer, its plain fallback included. */
  signal?: AbortSignal;
  /** Receives the whole (untrimmed) answer so far after every piece. */
  onStreamText?: (textSoFar: string) => void;
  /** Bounds a plain answer (no bound when absent). */
  timeoutMs?: number;
}

/** A failed call; `message` is the text to show. */
export class ApiError extends Error {
  constructor(
    message: string,
    readonly status?: number,
  ) {
    super(message);
    this.name = "ApiError";
  }
}

/** A call that waited longer than its bound. */
export class ApiTimeoutError extends ApiError {
  constructor(message: string) {
    super(message);
    this.name = "ApiTimeoutError";
  }
}

/** Whether a failure is the cancellation of a request by its caller. */
export function isCancellation(error: unknown): boolean {
  return error instanceof Error ? error.name === "AbortError" : (error as { name?: unknown })?.name === "AbortError";
}

function cancellationError(): Error {
  const error = new Error("The request was cancelled.");
  error.name = "AbortError";
  return error;
}

// ---------------------------------------------------------------- error shaping

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The error text a failed response's body carries. */
export function errorBodyText(body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    parsed = undefined;
  }
  if (isPlainObject(parsed)) {
    const error = parsed.error;
    if (typeof error === "string") return error;
    // A `message` of any kind is the error's text: an empty or blank one then
    // reads as the general sentence, a number as itself; a null one is a
    // failure without text.
    if (isPlainObject(error) && Object.hasOwn(error, "message")) {
      const message = error.message;
      if (message === null) return "";
      return typeof message === "string" ? message : (JSON.stringify(message) ?? String(message));
    }
  }
  const trimmed = body.trim();
  const cut = firstChars(trimmed, 240);
  return cut.length < trimmed.length ? `${cut}…` : trimmed;
}

/** A server's message made fit for the user. */
export function sanitizeServerMessage(text: string): string {
  const lower = text.toLowerCase();
  if (["id token", "id-token", "auth/", "credential"].some((needle) => lower.includes(needle))) {
    return REFRESHED_SESSION_MESSAGE;
  }
  return text
    .replace(/firebase/gi, "service")
    .replace(/firestore/gi, "database")
    .replace(/flutter/gi, "app")
    .replace(/https?:\/\/\S*/g, "")
    .replace(/\s{2,}/g, " ")
    .trim();
}

/** The sentence shown for an unsuccessful response. */
export function apiErrorMessage(status: number, body: string): string {
  const text = sanitizeServerMessage(errorBodyText(body));
  if (status === 401 || (/session/i.test(text) && /refresh/i.test(text))) return REFRESHED_SESSION_MESSAGE;
  if (text !== "") return status >= 400 ? `AI error (${status}): ${text}` : text;
  return GENERIC_ERROR_MESSAGE;
}

/** The code of a spoken language by its English name; "en" for any other. */
export function languageCodeFor(name: string | null | undefined): string {
  return (name && Object.hasOwn(LANGUAGE_CODE_BY_NAME, name) && LANGUAGE_CODE_BY_NAME[name]) || "en";
}

/** Standard padded Base64 of the bytes. */
export function bytesToBase64(bytes: Uint8Array): string {
  const SLICE = 32_768;
  let binary = "";
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

// ---------------------------------------------------------------- the client

export interface ApiClient {
  requireIdToken(): Promise<string>;
  warmAi(): Promise<void>;
  transcribeWav(request: TranscribeRequest): Promise<string>;
  streamChat(request: ChatRequest): Promise<string>;
  completeChat(request: Omit<ChatRequest, "signal" | "onStreamText">): Promise<string>;
}

export interface ApiClientOptions {
  /** Ends in "/api". */
  apiBase: string;
  currentAccount: () => Account | null;
  fetch?: typeof fetch;
  streamIdleMs?: number;
  transcribeTimeoutMs?: number;
  /** Bounds the plain answer asked for after a blank stream. */
  plainAnswerTimeoutMs?: number;
}

/**
 * A bound on one request: `signal` aborts the fetch when the caller cancels
 * or the time runs out; `arm` restarts the clock (for idle bounds).
 */
class Deadline {
  private readonly controller = new AbortController();
  private timer: ReturnType<typeof setTimeout> | undefined;
  private expired = false;
  private readonly onCallerAbort = () => this.controller.abort();

  constructor(
    private readonly ms: number | undefined,
    private readonly timeoutMessage: string,
    private readonly callerSignal?: AbortSignal,
  ) {
    if (callerSignal?.aborted) throw cancellationError();
    callerSignal?.addEventListener("abort", this.onCallerAbort);
    this.arm();
  }

  get signal(): AbortSignal {
    return this.controller.signal;
  }

  arm(): void {
    if (this.ms === undefined) return;
    clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.expired = true;
      this.controller.abort();
    }, this.ms);
  }

  /** The failure to report for `error`, raised while this bound was on. */
  failure(error: unknown): unknown {
    if (this.expired) return new ApiTimeoutError(this.timeoutMessage);
    if (this.callerSignal?.aborted) return isCancellation(error) ? error : cancellationError();
    return error;
  }

  end(): void {
    clearTimeout(this.timer);
    this.callerSignal?.removeEventListener("abort", this.onCallerAbort);
  }
}

export function createApiClient(options: ApiClientOptions): ApiClient {
  const base = options.apiBase;
  const doFetch = (...args: Parameters<typeof fetch>) => (options.fetch ?? globalThis.fetch)(...args);
  const streamIdleMs = options.streamIdleMs ?? STREAM_IDLE_TIMEOUT_MS;
  const transcribeTimeoutMs = options.transcribeTimeoutMs ?? TRANSCRIBE_TIMEOUT_MS;
  const plainAnswerTimeoutMs = options.plainAnswerTimeoutMs ?? PLAIN_ANSWER_TIMEOUT_MS;
  // Set by a 401: the token that was sent is no good, so the next token
  // request asks the account service for a new one.
  let refreshNextToken = false;

  async function requireIdToken(): Promise<string> {
    const account = options.currentAccount();
    if (!account || account.isAnonymous) throw new ApiError(SIGN_IN_MESSAGE);
    const force = refreshNextToken;
    const token = await account.getIdToken(force);
    if (force) refreshNextToken = false;
    if (!token) throw new ApiError(NO_TOKEN_MESSAGE);
    return token;
  }

  /**
   * Sends one request with the bearer token; an unsuccessful status fails
   * with the shaped sentence unless `anyStatus` is set.
   */
  async function send(
    path: string,
    init: RequestInit & { headers?: Record<string, string> },
    anyStatus = false,
  ): Promise<Response> {
    const token = await requireIdToken();
    const headers = { Authorization: `Bearer ${token}`, ...init.headers };
    const res = await doFetch(`${base}${path}`, { ...init, headers });
    if (res.status === 401) refreshNextToken = true;
    if (res.ok || anyStatus) return res;
    throw new ApiError(apiErrorMessage(res.status, await res.text()), res.status);
  }

  function postJson(path: string, body: string, deadline: Deadline, extraHeaders: Record<string, string> = {}) {
    return send(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", ...extraHeaders },
      body,
      signal: deadline.signal,
    });
  }

  async function bounded<T>(deadline: Deadline, work: () => Promise<T>): Promise<T> {
    try {
      return await work();
    } catch (error) {
      throw deadline.failure(error);
    } finally {
      deadline.end();
    }
  }

  function chatBody(request: Omit<ChatRequest, "signal" | "onStreamText">): string {
    const body: Record<string, string> = { provider: request.provider, prompt: request.prompt };
    if (request.imageBase64) {
      body.imageBase64 = request.imageBase64;
      body.imageMimeType = request.imageMimeType || "image/jpeg";
    }
    return JSON.stringify(body);
  }

  async function jsonText(res: Response): Promise<string> {
    const json: unknown = await res.json();
    const text = isPlainObject(json) ? json.text : undefined;
    return typeof text === "string" ? text.trim() : "";
  }

  async function warmAi(): Promise<void> {
    const res = await send("/ai/warm", { method: "GET" }, true);
    await res.body?.cancel();
  }

  async function transcribeWav(request: TranscribeRequest): Promise<string> {
    const body: Record<string, string> = {
      audioBase64: bytesToBase64(request.wavBytes),
      mimeType: "audio/wav",
      filename: request.filename ?? `live_${Date.now()}.wav`,
    };
    if (request.language) body.language = request.language;
    const deadline = new Deadline(transcribeTimeoutMs, TRANSCRIBE_TIMEOUT_MESSAGE);
    return bounded(deadline, async () => {
      return jsonText(await postJson("/ai/transcribe", JSON.stringify(body), deadline));
    });
  }

  async function plainChat(request: Omit<ChatRequest, "onStreamText">, deadline: Deadline): Promise<string> {
    const text = await jsonText(await postJson("/ai/chat", chatBody(request), deadline));
    if (!text) throw new ApiError(EMPTY_RESPONSE_MESSAGE);
    return text;
  }

  async function completeChat(request: Omit<ChatRequest, "signal" | "onStreamText">): Promise<string> {
    const deadline = new Deadline(request.timeoutMs, CHAT_TIMEOUT_MESSAGE);
    return bounded(deadline, () => plainChat(request, deadline));
  }

  async function streamChat(request: ChatRequest): Promise<string> {
    const onText = request.onStreamText ?? (() => {});
    const streamed = new Deadline(streamIdleMs, STREAM_STALLED_MESSAGE, request.signal);
    const text = await bounded(streamed, async () => {
      const res = await postJson("/ai/chat-stream", chatBody(request), streamed, { Accept: "text/plain" });
      const reader = res.body?.getReader();
      if (!reader) {
        const whole = await res.text();
        onText(whole);
        return whole.trim();
      }
      const decoder = new TextDecoder();
      let soFar = "";
      for (;;) {
        const { done, value } = await reader.read();
        if (done) break;
        streamed.arm();
        soFar += decoder.decode(value, { stream: true });
        onText(soFar);
      }
      const tail = decoder.decode();
      if (tail) {
        soFar += tail;
        onText(soFar);
      }
      return soFar.trim();
    });
    if (text) return text;
    // A blank stream: ask the plain endpoint once, under the same cancel
    // signal. Nothing arrives from it until the whole answer is ready, so it
    // gets the plain answer's bound, not the stream's idle one.
    const fallback = new Deadline(plainAnswerTimeoutMs, CHAT_TIMEOUT_MESSAGE, request.signal);
    const answer = await bounded(fallback, () => plainChat(request, fallback));
    onText(answer);
    return answer;
  }

  return { requireIdToken, warmAi, transcribeWav, streamChat, completeChat };
}
