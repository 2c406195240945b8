/**
 * `LiveSessionController` runs one live session for the overlay: it starts
 * the audio engine and turns its running transcript into segments, answers
 * the latest question, a typed question or a screenshot with a streamed
 * answer, records every answer, saves the session record, and when the
 * session ends asks for the minutes of meeting and saves the final record.
 * Screens subscribe and receive a `SessionSnapshot` after every change.
 *
 * Everything outside this file comes in as seams (`ControllerSeams`), so
 * every rule runs in tests with fakes and fake timers.
 *
 * Beyond the plain rules:
 * - One answer at a time in every state: `answering` is cleared only by the
 *   request that set it, and a stopping or stopped session takes no new
 *   request (a screen capture that returns after `stop` goes no further).
 * - `stop` during `start`: the engine is stopped again once its start
 *   returns, and neither "session_started" nor "session_ended" is sent.
 *   "session_ended" is sent only for a session that sent "session_started".
 * - The account is taken at `start`; saves and the minutes request go on
 *   only while that account is signed in (see `SessionSaves`).
 * - While the transcript changes, the record is saved about every 30 s,
 *   and every change of its segments is kept in local storage (the saves'
 *   journal) in a task that follows it at once, from where the next sign-in
 *   writes it if the program ends meanwhile. The rest of a change costs
 *   what it adds, however long the session.
 * - `stop` returns once capture has stopped; the texts of the last chunks
 *   still come in after it, and `finalizeSession` waits for them (the engine
 *   bounds that wait), so the saved record and its minutes have every word
 *   that was sent. The session ends when "End session" is pressed: that is
 *   its `endedAt`, kept with the minutes owed before the wait.
 * - The live-session flag is held once, from `start` until the last save of
 *   `finalizeSession` has settled. A stopped session that is never
 *   finalised (the overlay went away without "End session") lets it go one
 *   task after `stop`; a finalisation with nothing to do lets it go at once.
 */
import type { AudioEngine, TranscribeFn, TranscriptChange } from "../audio";
import { errorText } from "../bridge";
import type { ApiClient } from "./api";
import { isCancellation, languageCodeFor } from "./api";
import { extractLatestQuestion } from "./detection";
import { buildAnswerPrompt, buildMinutesPrompt, buildScreenshotPrompt } from "./prompts";
import { transcriptToText, type DocChunk, type NoteSession, type SavedAnswer, type SummaryStatus } from "./records";
import { formatDocsText, prepareChunksInSlices, rankChunks, type PreparedChunks } from "./retrieval";
import type { MinutesContext, SessionSaves } from "./saves";
import { NO_SEGMENTS, trackSegments, type SegmentTrack } from "./segments";
import { lastChars } from "./text";
import type { TranslationKey } from "../shell/i18n/translate";
import type { SessionConfig } from "../shell/types";

export const REPEAT_GUARD_MS = 8_000;
export const RECENT_TRANSCRIPT_CHARS = 1_200;
export const TICK_MS = 1_000;
export const PERIODIC_SAVE_MS = 30_000;
export const MINUTES_TIMEOUT_MS = 120_000;
export const DEFAULT_PROVIDER = "gemini";
export const SCREENSHOT_QUESTION = "Screenshot of my screen";
export const CAPTURE_FAILED_MESSAGE = "Could not capture the screen.";

/** What subscribers receive after every change. */
export interface SessionSnapshot {
  listening: boolean;
  answering: boolean;
  transcript: string;
  /**
   * How `transcript` came about from the transcript before it, as the audio
   * engine told it (null when not known): who follows the transcript reads
   * only its changed end, never the whole of it.
   */
  transcriptChange: TranscriptChange | null;
  /** The question of the answer being given or shown, as the screen shows it; "" before the first. */
  question: string;
  answer: string;
  streaming: string;
  /** The change that this snapshot reports is a piece of a streaming answer. */
  streamedPiece: boolean;
  error: string | null;
  status: string | null;
  latencyMs: number | null;
  elapsed: number;
  micLevel: number;
}

export interface ControllerClock {
  /** Wall-clock milliseconds since the epoch. */
  now(): number;
  /** A monotonic clock in milliseconds. */
  monotonic(): number;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(callback: () => void, ms: number): unknown;
}

export interface ControllerSeams {
  createEngine(transcribe: TranscribeFn): AudioEngine;
  api: Pick<ApiClient, "warmAi" | "transcribeWav" | "streamChat" | "completeChat">;
  loadDocChunks(uid: string, docIds: readonly string[]): Promise<DocChunk[]>;
  saves: Pick<SessionSaves, "save" | "keep" | "minutesBegun" | "minutesEnded" | "minutesPutOff">;
  /** The signed-in registered account's id, or null. */
  currentUid(): string | null;
  /** The whole screen as Base64 JPEG. */
  captureScreen(): Promise<string>;
  trackEvent(name: string, params?: Record<string, string | number | boolean>): void;
  translate(key: TranslationKey, values?: Record<string, string | number>): string;
  /** Holds the live-session flag until the returned function is called. */
  holdLiveSession(): () => void;
  clock: ControllerClock;
  randomUUID(): string;
  warn(...data: unknown[]): void;
}

type Phase = "idle" | "starting" | "running" | "stopping" | "stopped";

interface AnswerJob {
  question: string;
  prompt: string;
  imageBase64?: string;
  sources: string[];
  fallbackError: string;
  rememberQuestion: boolean;
}

/** Asks the AI for a session record's minutes. */
export function askMinutes(
  api: Pick<ApiClient, "completeChat">,
  record: NoteSession,
  context: MinutesContext,
): Promise<string> {
  return api.completeChat({
    provider: context.provider,
    prompt: minutesPromptOf(record, context.contextName),
    timeoutMs: MINUTES_TIMEOUT_MS,
  });
}

/** The minutes prompt of a session record: its transcript and its answers as "Q:"/"A:" pairs. */
export function minutesPromptOf(record: NoteSession, contextName: string): string {
  const answersBlock = record.answers.length
    ? record.answers.map((a) => `Q: ${a.question}\nA: ${a.answer}`).join("\n\n")
    : "None";
  return buildMinutesPrompt({
    contextName,
    description: record.description,
    transcript: transcriptToText(record).trim(),
    answersBlock,
  });
}

export class LiveSessionController {
  private readonly listeners = new Set<(snapshot: SessionSnapshot) => void>();
  private config: SessionConfig | null = null;
  private transcript = "";
  private transcriptChange: TranscriptChange | null = null;
  private question = "";
  private answer = "";
  private streaming = "";
  private error: string | null = null;
  private status: string | null = null;
  private listening = false;
  private answering = false;
  private latencyMs: number | null = null;
  private elapsed = 0;
  private micLevel = 0;
  private elapsedTimer: unknown = null;
  private saveTimer: unknown = null;
  private lastAnswered = "";
  private lastAnswerAt = 0;
  private answerAbort: AbortController | null = null;
  private sessionId = "";
  private sessionUid: string | null = null;
  private sessionStartedAt = "";
  private sessionEndedAt: string | null = null;
  /** The record's segments, and the transcript they were made from. */
  private track: SegmentTrack = NO_SEGMENTS;
  private savedAnswers: SavedAnswer[] = [];
  private summary: string | null = null;
  private summaryStatus: SummaryStatus = "notStarted";
  private finalized = false;
  /** The session's document chunks: as loaded, then prepared for ranking. */
  private docChunks: DocChunk[] | PreparedChunks | null = null;
  private readonly ambient: AudioEngine;

  private phase: Phase = "idle";
  /** Bumped by every start, so work of an earlier start can tell. */
  private generation = 0;
  /** The request that owns `answering`, or 0. */
  private activeRequest = 0;
  private requestSerial = 0;
  private startedEventSent = false;
  private endedEventSent = false;
  private transcriptUnsaved = false;
  /** The record changed since the journal last had it. */
  private keepDue = false;
  private keepScheduled = false;
  private releaseLive: (() => void) | null = null;
  /** `finalizeSession` is under way: the flag stays held. */
  private finalizing = false;

  constructor(private readonly seams: ControllerSeams) {
    this.ambient = seams.createEngine((wav) =>
      seams.api.transcribeWav({
        wavBytes: wav,
        filename: `live_${seams.randomUUID()}.wav`,
        language: languageCodeFor(this.config?.language ?? "English"),
      }),
    );
  }

  // ---------------------------------------------------------------- snapshots

  subscribe(listener: (snapshot: SessionSnapshot) => void): () => void {
    this.listeners.add(listener);
    listener(this.snapshot());
    return () => {
      this.listeners.delete(listener);
    };
  }

  snapshot(streamedPiece = false): SessionSnapshot {
    return {
      listening: this.listening,
      answering: this.answering,
      transcript: this.transcript,
      transcriptChange: this.transcriptChange,
      question: this.question,
      answer: this.answer,
      streaming: this.streaming,
      streamedPiece,
      error: this.error,
      status: this.status,
      latencyMs: this.latencyMs,
      elapsed: this.elapsed,
      micLevel: this.micLevel,
    };
  }

  /** Tells every subscriber; `streamedPiece` when the change is a piece of a streaming answer. */
  emit(streamedPiece = false): void {
    const snapshot = this.snapshot(streamedPiece);
    for (const listener of [...this.listeners]) listener(snapshot);
  }

  // ---------------------------------------------------------------- small helpers

  private t(key: TranslationKey, values?: Record<string, string | number>): string {
    return this.seams.translate(key, values);
  }

  private iso(ms = this.seams.clock.now()): string {
    return new Date(ms).toISOString();
  }

  private get provider(): string {
    return this.config?.provider || DEFAULT_PROVIDER;
  }

  /** The session's title, or `fallback` when it is empty. */
  private contextName(fallback: string): string {
    return (this.config?.title ?? "").trim() || fallback;
  }

  private recentTranscript(): string {
    return lastChars(this.transcript.trim(), RECENT_TRANSCRIPT_CHARS);
  }

  private get takesRequests(): boolean {
    return this.phase === "starting" || this.phase === "running";
  }

  private stopTimers(): void {
    const { clock } = this.seams;
    if (this.elapsedTimer !== null) clock.clearInterval(this.elapsedTimer);
    if (this.saveTimer !== null) clock.clearInterval(this.saveTimer);
    this.elapsedTimer = null;
    this.saveTimer = null;
  }

  // ---------------------------------------------------------------- start and stop

  async start(config: SessionConfig): Promise<void> {
    const { seams } = this;
    const generation = ++this.generation;
    this.phase = "starting";
    this.holdLive();
    this.stopTimers();
    this.config = config;
    this.transcript = "";
    this.transcriptChange = null;
    this.question = "";
    this.answer = "";
    this.streaming = "";
    this.error = null;
    this.latencyMs = null;
    this.elapsed = 0;
    this.micLevel = 0;
    this.status = this.t("Starting mic…");
    this.sessionId = seams.randomUUID();
    this.sessionUid = seams.currentUid();
    this.sessionStartedAt = this.iso();
    this.sessionEndedAt = null;
    this.track = NO_SEGMENTS;
    this.savedAnswers = [];
    this.summary = null;
    this.summaryStatus = "notStarted";
    this.finalized = false;
    this.startedEventSent = false;
    this.endedEventSent = false;
    this.transcriptUnsaved = false;
    this.keepDue = false;
    this.keepScheduled = false;
    this.emit();

    seams.api.warmAi().catch(() => {});

    this.docChunks = null;
    const docIds = config.selectedDocIds ?? [];
    if (docIds.length > 0 && this.sessionUid) {
      const pause = () => new Promise<void>((resolve) => seams.clock.setTimeout(resolve, 0));
      seams
        .loadDocChunks(this.sessionUid, docIds)
        .then(async (chunks) => {
          if (generation !== this.generation) return;
          this.docChunks = chunks;
          const prepared = await prepareChunksInSlices(chunks, pause);
          if (generation === this.generation) this.docChunks = prepared;
        })
        .catch(() => {
          /* answers then use no documents */
        });
    }

    const engine = this.ambient;
    engine.expectedLanguage = languageCodeFor(config.language);
    engine.onTranscript = (merged, change) => {
      const now = this.seams.clock.now();
      const track = trackSegments(this.track, merged, now, () => this.seams.randomUUID(), change);
      // The record holds segments, not the transcript: a change that left
      // them as they were leaves the record as it was.
      const recordChanged = track.segments !== this.track.segments;
      this.track = track;
      this.transcriptChange = change ?? null;
      this.transcript = merged;
      if (recordChanged) {
        this.transcriptUnsaved = true;
        this.keepRecordSoon();
      }
      this.error = null;
      this.status = this.t("Live transcription…");
      this.emit();
    };
    engine.onError = (message) => {
      this.error = message;
      this.emit();
    };
    engine.onListeningChanged = (listening) => {
      this.listening = listening;
      this.emit();
    };
    engine.onStatus = (status) => {
      this.status = status;
      this.emit();
    };
    engine.onLevel = (level) => {
      this.micLevel = level;
      this.emit();
    };

    const started = await engine.start();
    if (generation !== this.generation || this.phase !== "starting") {
      // Stopped while the engine was starting: it must not run on.
      if (started) await engine.stop();
      return;
    }
    this.phase = "running";
    if (!started) {
      this.status = null;
      this.emit();
      return;
    }
    this.startedEventSent = true;
    seams.trackEvent("session_started", { provider: this.provider, language: config.language });
    this.elapsedTimer = seams.clock.setInterval(() => {
      this.elapsed += 1;
      this.emit();
    }, TICK_MS);
    this.saveTimer = seams.clock.setInterval(() => {
      if (!this.transcriptUnsaved) return;
      this.transcriptUnsaved = false;
      void this.persist();
    }, PERIODIC_SAVE_MS);
    this.emit();
  }

  async stop(): Promise<void> {
    this.phase = "stopping";
    this.answerAbort?.abort();
    this.answerAbort = null;
    this.activeRequest = 0;
    this.stopTimers();
    if (this.startedEventSent && !this.endedEventSent) {
      this.endedEventSent = true;
      this.seams.trackEvent("session_ended", { duration_seconds: this.elapsed });
    }
    await this.ambient.stop();
    // What was said up to the stop is in the journal at once.
    if (this.keepDue) this.keepRecord();
    this.listening = false;
    this.answering = false;
    this.status = null;
    this.micLevel = 0;
    this.phase = "stopped";
    this.emit();
    // "End session" calls `finalizeSession` right after this returns: the
    // flag waits one task for it, so it never drops in between.
    this.seams.clock.setTimeout(() => this.letLiveGo(), 0);
  }

  private holdLive(): void {
    this.releaseLive ??= this.seams.holdLiveSession();
  }

  /** Lets the live-session flag go, unless a session runs or its finalisation does. */
  private letLiveGo(): void {
    if (this.finalizing || this.phase === "starting" || this.phase === "running" || this.phase === "stopping") return;
    this.releaseLive?.();
    this.releaseLive = null;
  }

  // ---------------------------------------------------------------- answers

  /** Takes `answering` for a new request for `question` (as shown); returns its id. */
  private begin(question: string, status: string, forceListening: boolean): number {
    const id = ++this.requestSerial;
    this.activeRequest = id;
    this.answering = true;
    this.question = question;
    this.streaming = "";
    this.answer = "";
    this.latencyMs = null;
    this.error = null;
    this.status = status;
    if (forceListening) this.listening = true;
    this.emit();
    return id;
  }

  private owns(id: number): boolean {
    return this.activeRequest === id;
  }

  /** Gives `answering` back, if this request still holds it. */
  private finish(id: number): void {
    if (!this.owns(id)) return;
    this.activeRequest = 0;
    this.answering = false;
    this.answerAbort = null;
    this.listening = this.ambient.isListening;
    this.emit();
  }

  private async streamAnswer(id: number, job: AnswerJob): Promise<void> {
    const { seams } = this;
    const abort = new AbortController();
    this.answerAbort = abort;
    const startedAt = seams.clock.monotonic();
    try {
      const text = await seams.api.streamChat({
        provider: this.provider,
        prompt: job.prompt,
        imageBase64: job.imageBase64,
        imageMimeType: job.imageBase64 ? "image/jpeg" : undefined,
        signal: abort.signal,
        onStreamText: (soFar) => {
          if (!this.owns(id)) return;
          this.streaming = soFar;
          this.emit(true);
        },
      });
      // A complete answer counts even when the session stopped meanwhile.
      const latency = Math.round(seams.clock.monotonic() - startedAt);
      this.answer = text;
      this.streaming = "";
      this.latencyMs = latency;
      if (job.rememberQuestion) {
        this.lastAnswered = job.question;
        this.lastAnswerAt = seams.clock.now();
      }
      this.status = this.t("Answered in {ms}ms", { ms: latency });
      this.recordAnswer(job.question, text, latency, job.sources);
    } catch (error) {
      if (!isCancellation(error) && this.owns(id)) {
        this.error = errorText(error, job.fallbackError);
        this.status = null;
      }
    } finally {
      this.finish(id);
    }
  }

  /** Answers the latest question of the transcript (Answer button and hotkey). */
  async requestAnswer(): Promise<void> {
    if (!this.takesRequests || this.answering) return;
    const question = extractLatestQuestion(this.transcript);
    if (!question) {
      this.error = this.t("Nothing to answer yet — keep speaking.");
      this.emit();
      return;
    }
    if (question === this.lastAnswered && this.seams.clock.now() - this.lastAnswerAt < REPEAT_GUARD_MS) return;
    const id = this.begin(question, this.t("Listening · Answering"), true);
    const chunks = this.docChunks ? rankChunks(this.docChunks, question) : [];
    const prompt = buildAnswerPrompt({
      question,
      recentTranscript: this.recentTranscript(),
      sessionDescription: this.config?.description,
      contextName: this.contextName("Interview"),
      docsText: formatDocsText(chunks),
    });
    const sources = [...new Set(chunks.map((chunk) => chunk.docTitle))];
    await this.streamAnswer(id, {
      question,
      prompt,
      sources,
      fallbackError: this.t("Answer failed."),
      rememberQuestion: true,
    });
  }

  /** Answers a typed question, without documents. */
  async requestChatAnswer(text: string): Promise<void> {
    const question = text.trim();
    if (!question || !this.takesRequests || this.answering) return;
    this.seams.trackEvent("chat_message_sent", { provider: this.provider });
    const id = this.begin(question, this.t("Listening · Answering"), false);
    const prompt = buildAnswerPrompt({
      question,
      recentTranscript: this.recentTranscript(),
      sessionDescription: this.config?.description,
      contextName: this.contextName("Interview"),
    });
    await this.streamAnswer(id, {
      question,
      prompt,
      sources: [],
      fallbackError: this.t("Chat failed."),
      rememberQuestion: false,
    });
  }

  /** Captures the screen and answers what it shows. */
  async requestScreenshotAnswer(): Promise<void> {
    if (!this.takesRequests || this.answering) return;
    this.seams.trackEvent("screenshot_answer_requested", { provider: this.provider });
    const id = this.begin(this.t("What's on my screen (screenshot)"), this.t("Capturing screen…"), false);
    let image: string;
    try {
      image = await this.seams.captureScreen();
    } catch (error) {
      if (this.owns(id)) {
        this.error = errorText(error, CAPTURE_FAILED_MESSAGE);
        this.status = null;
      }
      this.finish(id);
      return;
    }
    // Stopped while capturing: no answer follows.
    if (!this.owns(id) || !this.takesRequests) return;
    this.status = this.t("Listening · Answering");
    this.emit();
    const prompt = buildScreenshotPrompt({
      recentTranscript: this.recentTranscript(),
      sessionDescription: this.config?.description,
      contextName: this.contextName("Interview"),
    });
    await this.streamAnswer(id, {
      question: SCREENSHOT_QUESTION,
      prompt,
      imageBase64: image,
      sources: [],
      fallbackError: this.t("Answer failed."),
      rememberQuestion: false,
    });
  }

  // ---------------------------------------------------------------- record

  /** Adds an answer to the record, reports it and saves. */
  recordAnswer(question: string, answer: string, latencyMs: number, sources: string[] = []): void {
    this.seams.trackEvent("answer_generated", {
      provider: this.provider,
      latency_ms: latencyMs,
      used_documents: sources.length > 0 ? 1 : 0,
    });
    this.savedAnswers.push({
      id: this.seams.randomUUID(),
      question,
      answer,
      provider: this.provider,
      latencyMs,
      timestamp: this.iso(),
      sources,
    });
    void this.persist();
  }

  /**
   * The session record as it stands: its own lists, which later changes
   * leave alone. Segments are never changed in place (a change of one is a
   * new segment), so the record shares them rather than copying each one.
   */
  buildNoteSession(): NoteSession {
    const config = this.config;
    return {
      id: this.sessionId,
      title: (config?.title ?? "").trim() || (config?.type === "call" ? "Call session" : "Interview session"),
      startedAt: this.sessionStartedAt,
      description: config?.description ?? "",
      selectedDocIds: [...(config?.selectedDocIds ?? [])],
      endedAt: this.sessionEndedAt,
      segments: [...this.track.segments],
      answers: this.savedAnswers.map((answer) => ({ ...answer, sources: [...answer.sources] })),
      summary: this.summary,
      summaryStatus: this.summaryStatus,
      audioPath: null,
    };
  }

  /** Whether the record is saved: "Save Transcript" is on and a user was signed in at start. */
  private get saving(): boolean {
    return Boolean(this.config?.saveTranscript && this.sessionUid && this.sessionId);
  }

  /** Saves the record when "Save Transcript" is on and a user was signed in at start. */
  persist(): Promise<void> {
    if (!this.saving) return Promise.resolve();
    this.transcriptUnsaved = false;
    // A save keeps the record in the journal too.
    this.keepDue = false;
    return this.seams.saves.save(this.sessionUid!, this.buildNoteSession());
  }

  /**
   * Keeps the record in a task of its own, queued now: it runs once the
   * change has been drawn, before anything else the page does (such as
   * ending), and changes that come together are kept with one write. The
   * journal reads the growing segment whole, which is not for the change
   * to wait on.
   */
  private keepRecordSoon(): void {
    if (!this.saving) return;
    this.keepDue = true;
    if (this.keepScheduled) return;
    this.keepScheduled = true;
    const generation = this.generation;
    this.seams.clock.setTimeout(() => {
      if (generation !== this.generation) return;
      this.keepScheduled = false;
      if (this.keepDue) this.keepRecord();
    }, 0);
  }

  /**
   * Keeps the record as it now stands in local storage only (the periodic
   * save writes it): if the program ends without a word, the next sign-in
   * writes it.
   */
  private keepRecord(): void {
    this.keepDue = false;
    if (this.saving) this.seams.saves.keep(this.sessionUid!, this.buildNoteSession());
  }

  /**
   * The end of the session, once: the end is recorded at once (its time, the
   * status "processing" and the minutes owed, kept in local storage), so that
   * a program which ends while the texts of the last chunks come in leaves a
   * record the next sign-in finishes; once they are in, the minutes of
   * meeting and the final saves.
   */
  async finalizeSession(): Promise<void> {
    const config = this.config;
    const uid = this.sessionUid;
    if (this.finalized || !config?.saveTranscript || !uid) {
      this.finalized = true;
      this.letLiveGo();
      return;
    }
    this.finalized = true;
    this.finalizing = true;
    this.holdLive();
    const { saves } = this.seams;
    const id = this.sessionId;
    const context = { provider: this.provider, contextName: this.contextName("General") };
    try {
      this.sessionEndedAt = this.iso();
      this.summaryStatus = "processing";
      saves.minutesBegun(uid, id, context);
      if (this.track.segments.length > 0 || this.savedAnswers.length > 0) this.keepRecord();
      await this.ambient.settled();
      if (this.track.segments.length === 0 && this.savedAnswers.length === 0) {
        saves.minutesEnded(uid, id);
        return;
      }
      const record = this.buildNoteSession();
      if (!transcriptToText(record).trim()) {
        this.summaryStatus = "complete";
        const saved = this.persist();
        saves.minutesEnded(uid, id);
        await saved;
        return;
      }
      await this.persist();
      if (this.seams.currentUid() !== uid) {
        // The account signed out meanwhile: the minutes stay owed to it, and
        // its next sign-in asks for them.
        saves.minutesPutOff(uid, id);
        return;
      }
      try {
        this.summary = await askMinutes(this.seams.api, record, context);
        this.summaryStatus = "complete";
      } catch (error) {
        this.seams.warn("minutes generation failed", error);
        this.summaryStatus = "failed";
      }
      this.seams.trackEvent("session_saved", {
        answer_count: this.savedAnswers.length,
        summary_status: this.summaryStatus,
      });
      // The final record is in the journal once `persist` returns its promise.
      const saved = this.persist();
      saves.minutesEnded(uid, id);
      await saved;
    } finally {
      this.finalizing = false;
      this.letLiveGo();
    }
  }
}
