/**
 * What the overlay needs of the live-session controller: its interface,
 * narrowed to the calls the screen makes.
 */
import type { SessionSnapshot } from "../engine";
import type { SessionConfig } from "../shell/types";

export type { SessionSnapshot };

export interface SessionController {
  subscribe(listener: (snapshot: SessionSnapshot) => void): () => void;
  start(config: SessionConfig): Promise<unknown>;
  stop(): Promise<void>;
  finalizeSession(): Promise<void>;
  requestAnswer(): Promise<void>;
  requestScreenshotAnswer(): Promise<void>;
  requestChatAnswer(question: string): Promise<void>;
}

export const INITIAL_SNAPSHOT: SessionSnapshot = {
  listening: false,
  answering: false,
  transcript: "",
  transcriptChange: null,
  question: "",
  answer: "",
  streaming: "",
  streamedPiece: false,
  error: null,
  status: null,
  latencyMs: null,
  elapsed: 0,
  micLevel: 0,
};
