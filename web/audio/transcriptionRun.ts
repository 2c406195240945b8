/**
 * The transcription of one run's chunks. Every chunk is numbered when it is
 * added and sent as a WAV file unless it is silent, at most `MAX_IN_FLIGHT`
 * at a time; while that many are out, the newest `MAX_IN_FLIGHT` wait and
 * older waiting ones are dropped. A chunk's text takes its turn only once
 * every earlier chunk of the run has had its turn, or has been silent,
 * dropped, failed, or held its place for `TRANSCRIPTION_HOLD_MS` without an
 * answer: the texts come out in the order of speech, however the answers
 * overtake one another.
 *
 * Once capture stops the run drains: the rest of the audio is added, every
 * chunk cut so far is sent as slots free up (none is dropped any more), and
 * the run waits for its last texts, at most `TRANSCRIPTION_HOLD_MS`. An
 * ended run takes no result any more.
 */
import { CHANNELS, MAX_IN_FLIGHT, SAMPLE_RATE, SILENCE_RMS, TRANSCRIPTION_HOLD_MS } from "./constants";
import type { TranscribeFn } from "./audioEngine";
import { encodeWav, pcmRms } from "./pcm";

export interface TranscriptionRunDeps {
  transcribe: TranscribeFn;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** Capture runs: results count (as they do while the run drains), and failures are reported. */
  capturing(): boolean;
  /** A result as the transcript takes it; "" for nothing. */
  clean(text: string): string;
  /** Texts whose turn has come, in the order of their chunks; never empty. */
  onTexts(texts: string[]): void;
  /** A request failed while capture ran. */
  onFailure(error: unknown): void;
}

/** A chunk of mixed audio and its place in the run. */
interface Chunk {
  seq: number;
  bytes: Uint8Array;
}

export class TranscriptionRun {
  /** The number the next chunk gets. */
  private nextSeq = 0;
  /** The chunk whose text is next in turn. */
  private turnSeq = 0;
  /** Texts of chunks that are done ("" for none), by number, until their turn comes. */
  private readonly done = new Map<number, string>();
  private inFlight = 0;
  /** Chunks waiting for a free request slot, oldest first. */
  private pending: Chunk[] = [];
  /** Gives up one outstanding request, by chunk number. */
  private readonly outstanding = new Map<number, () => void>();
  private drainingNow = false;
  private ended = false;
  private drainTimer: unknown = null;
  private readonly waiters: (() => void)[] = [];

  constructor(private readonly deps: TranscriptionRunDeps) {}

  /** The run has stopped taking audio and waits for its last texts. */
  get draining(): boolean {
    return this.drainingNow;
  }

  /** Numbers a chunk and sends it, or queues it while the requests are all taken. */
  add(bytes: Uint8Array): void {
    const chunk = { seq: this.nextSeq++, bytes };
    if (this.inFlight < MAX_IN_FLIGHT) {
      void this.send(chunk);
      return;
    }
    this.pending.push(chunk);
    // While capture runs the queue keeps the newest; a dropped chunk holds no
    // place. Once the run drains, the rest of the audio waits its turn behind
    // every chunk cut before it: none is pushed out (the hold bounds the wait).
    if (this.drainingNow) return;
    while (this.pending.length > MAX_IN_FLIGHT) this.takeTurn(this.pending.shift()!.seq, "");
  }

  /**
   * Capture has stopped: `addTail` adds what audio is left, then the run
   * waits for its last texts, for at most `TRANSCRIPTION_HOLD_MS`.
   */
  drain(addTail: () => void): void {
    this.drainingNow = true;
    addTail();
    this.drainTimer = this.deps.setTimeout(() => {
      this.drainTimer = null;
      for (const chunk of this.pending.splice(0)) this.takeTurn(chunk.seq, "");
      for (const giveUp of [...this.outstanding.values()]) giveUp();
      this.end();
    }, TRANSCRIPTION_HOLD_MS);
    this.checkDrained();
  }

  /** No result of the run counts any more; whoever waits for its last texts goes on. */
  end(): void {
    this.ended = true;
    this.drainingNow = false;
    this.pending = [];
    for (const giveUp of [...this.outstanding.values()]) giveUp();
    if (this.drainTimer !== null) this.deps.clearTimeout(this.drainTimer);
    this.drainTimer = null;
    for (const resolve of this.waiters.splice(0)) resolve();
  }

  /** Resolves once a draining run has every text in (at once unless it drains). Never fails. */
  settled(): Promise<void> {
    if (!this.drainingNow) return Promise.resolve();
    return new Promise((resolve) => this.waiters.push(resolve));
  }

  private get takesResults(): boolean {
    return !this.ended && (this.deps.capturing() || this.drainingNow);
  }

  /**
   * Sends one chunk; its text (or "" for a silent chunk, a failure or a
   * request that outlives `TRANSCRIPTION_HOLD_MS`) takes its turn.
   */
  private async send(chunk: Chunk): Promise<void> {
    const { seq, bytes } = chunk;
    if (bytes.length === 0 || pcmRms(bytes) < SILENCE_RMS) {
      this.takeTurn(seq, "");
      return;
    }
    this.inFlight++;
    let open = true;
    /** Frees the request's slot, once; false when it was freed already. */
    const close = (): boolean => {
      if (!open) return false;
      open = false;
      this.deps.clearTimeout(timer);
      this.outstanding.delete(seq);
      this.inFlight = Math.max(0, this.inFlight - 1);
      return true;
    };
    const giveUp = () => {
      if (close()) this.finish(seq, "");
    };
    const timer = this.deps.setTimeout(giveUp, TRANSCRIPTION_HOLD_MS);
    this.outstanding.set(seq, giveUp);
    let text = "";
    try {
      const answer = await this.deps.transcribe(encodeWav(bytes, SAMPLE_RATE, CHANNELS));
      if (!close()) return;
      if (this.takesResults) text = this.deps.clean(typeof answer === "string" ? answer : "");
    } catch (error) {
      if (!close()) return;
      // Failures are reported while capture runs; a draining run only collects texts.
      if (this.deps.capturing() && !this.ended) this.deps.onFailure(error);
    }
    this.finish(seq, text);
  }

  private finish(seq: number, text: string): void {
    this.takeTurn(seq, text);
    while (!this.ended && this.inFlight < MAX_IN_FLIGHT) {
      const chunk = this.pending.shift();
      if (!chunk) break;
      void this.send(chunk);
    }
    this.checkDrained();
  }

  /** Records a chunk's text and hands on every text whose turn has come. */
  private takeTurn(seq: number, text: string): void {
    if (this.ended) return;
    this.done.set(seq, text);
    const texts: string[] = [];
    for (let next = this.done.get(this.turnSeq); next !== undefined; next = this.done.get(this.turnSeq)) {
      this.done.delete(this.turnSeq);
      this.turnSeq++;
      if (next !== "" && this.takesResults) texts.push(next);
    }
    if (texts.length > 0) this.deps.onTexts(texts);
  }

  private checkDrained(): void {
    if (this.drainingNow && this.inFlight === 0 && this.pending.length === 0) this.end();
  }
}
