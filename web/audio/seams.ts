/**
 * Everything the audio engine needs from the browser and the desktop shell,
 * handed to it as one object. The page passes the real ones
 * (`browserSeams` of the shell); tests and benchmarks pass fakes.
 */

/** A microphone track: live until it ends. */
export interface MicTrack {
  readonly readyState: string;
  stop(): void;
  applyConstraints(constraints: TrackProcessingConstraints): Promise<void>;
}

/** A captured microphone. */
export interface MicStream {
  getAudioTracks(): MicTrack[];
  getTracks(): MicTrack[];
}

export interface TrackProcessingConstraints {
  echoCancellation: boolean;
  noiseSuppression: boolean;
  autoGainControl: boolean;
}

export interface MicRequest {
  audio: {
    channelCount: number;
    sampleRate: number;
    echoCancellation: boolean;
    noiseSuppression: boolean;
    autoGainControl: boolean;
  };
  video: false;
}

export interface AudioGraphNode {
  connect(destination: AudioGraphNode): unknown;
  disconnect(): void;
}

/** One block of microphone samples, channel 0 at the context's rate. */
export interface AudioBlock {
  readonly inputBuffer: { getChannelData(channel: number): Float32Array };
}

/** A node that hands the engine fixed-size blocks of what flows through it. */
export interface AudioBlockNode extends AudioGraphNode {
  onaudioprocess: ((block: AudioBlock) => void) | null;
}

/** The part of an audio context the engine uses. */
export interface AudioGraphContext {
  readonly sampleRate: number;
  /** "suspended", "running" or "closed". */
  readonly state: string;
  resume(): Promise<void>;
  close(): Promise<void>;
  createMediaStreamSource(stream: MicStream): AudioGraphNode;
  createScriptProcessor(bufferSize: number, inputChannels: number, outputChannels: number): AudioBlockNode;
  createMediaStreamDestination(): AudioGraphNode;
}

export type PlatformName = "macos" | "windows" | "linux" | "unknown";

export type Unsubscribe = () => void;

export interface AudioSeams {
  /** Asks for the microphone; rejects when it is refused or absent. */
  getUserMedia(request: MicRequest): Promise<MicStream>;
  /** A new audio context, at the given rate when one is asked for; throws when the rate is refused. */
  createAudioContext(options?: { sampleRate: number }): AudioGraphContext;
  /** Subscribes to a native event (the bridge's `listen`). */
  listen(event: string, handler: (event: { payload: unknown }) => void): Promise<Unsubscribe>;
  /** Calls a native command (the bridge's `invoke`); rejects with the command's error. */
  invoke(command: string, args?: Record<string, unknown>): Promise<unknown>;
  /** The platform the page runs on (asked afresh at every start). */
  platform(): PlatformName;
  /** The interface text of one of the engine's English keys in the current language. */
  translate(key: AudioText): string;
  setInterval(callback: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  /** A monotonic clock in milliseconds. */
  now(): number;
  /** The console warning. */
  warn(...data: unknown[]): void;
}

/** The engine's texts that are shown in the interface language. */
export type AudioText =
  | "Microphone permission is required."
  | "Live transcription…"
  | "Mic + system audio…"
  | "Transcription failed."
  | "Reconnecting mic…";
