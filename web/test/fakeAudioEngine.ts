/**
 * A stand-in for the audio engine, for tests of the session controller: the
 * test decides how start and stop go and speaks through `onTranscript`.
 */
import type { AudioEngine, TranscribeFn } from "../audio";
import type { Deferred } from "./deferred";

export class FakeEngine implements AudioEngine {
  expectedLanguage = "en";
  onTranscript?: (text: string) => void;
  onError?: (message: string) => void;
  onListeningChanged?: (listening: boolean) => void;
  onStatus?: (status: string) => void;
  onLevel?: (level: number) => void;
  isListening = false;
  starts = 0;
  stops = 0;
  /** When set, `start` waits for it. */
  pendingStart: Deferred<boolean> | null = null;
  pendingStop: Deferred<void> | null = null;
  /** When set, `settled` waits for it: the texts of the last chunks are still coming. */
  pendingSettle: Deferred<void> | null = null;
  startResult = true;

  constructor(readonly transcribe: TranscribeFn) {}

  async start(): Promise<boolean> {
    this.starts += 1;
    const ok = this.pendingStart ? await this.pendingStart.promise : this.startResult;
    this.isListening = ok;
    return ok;
  }

  async stop(): Promise<void> {
    this.stops += 1;
    if (this.pendingStop) await this.pendingStop.promise;
    this.isListening = false;
  }

  async settled(): Promise<void> {
    if (this.pendingSettle) await this.pendingSettle.promise;
  }
}
