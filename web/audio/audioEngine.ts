/**
 * The audio engine as its owner, the session controller, sees it: how it
 * asks for a transcription, how it reports, and what it is told to do. The
 * `AmbientTranscriber` is the one the page runs.
 */
import type { TranscriptChange } from "./transcript";

/** Sends one WAV file for transcription; resolves with its text, rejects with an error that carries a message. */
export type TranscribeFn = (wav: Uint8Array) => Promise<string>;

/** How the engine reports to its owner; an unset callback is not called. */
export interface AmbientCallbacks {
  /**
   * The whole merged transcript, after every accepted result, and how it
   * changed (none when it stayed as it was).
   */
  onTranscript?: (text: string, change?: TranscriptChange) => void;
  onError?: (message: string) => void;
  onListeningChanged?: (listening: boolean) => void;
  onStatus?: (status: string) => void;
  /** Microphone level 0..1. */
  onLevel?: (level: number) => void;
}

/** What the session controller needs of its audio engine. */
export interface AudioEngine extends AmbientCallbacks {
  /** ISO 639-1 code of the language the transcript should be in; set before `start`. */
  expectedLanguage: string;
  readonly isListening: boolean;
  /** Starts capture; true when it runs. */
  start(): Promise<boolean>;
  /** Ends capture; the texts of chunks still out may arrive afterwards. */
  stop(): Promise<void>;
  /** Resolves once the texts of every chunk sent before the stop are in (or given up). */
  settled(): Promise<void>;
}
