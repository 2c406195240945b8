/**
 * A stand-in for the web view's microphone and Web Audio, for driving the
 * audio engine without a browser (tests and benchmarks). Microphone
 * requests and context resumes can be held open to stage races; blocks are
 * delivered by hand to the processor of the newest live graph.
 */
import type {
  AudioBlock,
  AudioBlockNode,
  AudioGraphContext,
  AudioGraphNode,
  AudioSeams,
  MicRequest,
  MicStream,
  MicTrack,
  TrackProcessingConstraints,
} from "../audio";

export class FakeTrack implements MicTrack {
  readyState = "live";
  applied: TrackProcessingConstraints[] = [];
  refuseConstraints = false;
  stop(): void {
    this.readyState = "ended";
  }
  async applyConstraints(constraints: TrackProcessingConstraints): Promise<void> {
    if (this.refuseConstraints) throw new Error("OverconstrainedError");
    this.applied.push(constraints);
  }
}

export class FakeStream implements MicStream {
  readonly tracks = [new FakeTrack()];
  getAudioTracks(): FakeTrack[] {
    return [...this.tracks];
  }
  getTracks(): FakeTrack[] {
    return [...this.tracks];
  }
  get stopped(): boolean {
    return this.tracks.every((t) => t.readyState === "ended");
  }
}

export class FakeNode implements AudioGraphNode {
  readonly outputs: AudioGraphNode[] = [];
  disconnected = false;
  constructor(readonly kind: "source" | "processor" | "sink") {}
  connect(destination: AudioGraphNode): AudioGraphNode {
    this.outputs.push(destination);
    return destination;
  }
  disconnect(): void {
    this.disconnected = true;
  }
}

export class FakeProcessor extends FakeNode implements AudioBlockNode {
  onaudioprocess: ((block: AudioBlock) => void) | null = null;
  constructor(
    readonly bufferSize: number,
    readonly inputChannels: number,
    readonly outputChannels: number,
  ) {
    super("processor");
  }
}

export class FakeAudioContext implements AudioGraphContext {
  state = "suspended";
  readonly processors: FakeProcessor[] = [];
  readonly sources: { stream: MicStream }[] = [];
  /** When set, `resume` waits for it (the first resume only). */
  resumeGate: Promise<void> | null = null;
  constructor(readonly sampleRate: number) {}
  async resume(): Promise<void> {
    const gate = this.resumeGate;
    this.resumeGate = null;
    if (gate) await gate;
    if (this.state !== "closed") this.state = "running";
  }
  async close(): Promise<void> {
    if (this.state === "closed") throw new Error("InvalidStateError: already closed");
    this.state = "closed";
  }
  createMediaStreamSource(stream: MicStream): AudioGraphNode {
    this.sources.push({ stream });
    return new FakeNode("source");
  }
  createScriptProcessor(bufferSize: number, inputChannels: number, outputChannels: number): AudioBlockNode {
    const processor = new FakeProcessor(bufferSize, inputChannels, outputChannels);
    this.processors.push(processor);
    return processor;
  }
  createMediaStreamDestination(): AudioGraphNode {
    return new FakeNode("sink");
  }
}

export class FakeAudioPlatform {
  readonly micRequests: MicRequest[] = [];
  readonly streams: FakeStream[] = [];
  readonly contexts: FakeAudioContext[] = [];
  /** The rate a context gets when none is asked for. */
  defaultRate = 48_000;
  /** Asking for any other rate throws, as a browser that refuses it does. */
  refuseRequestedRate = false;
  /** When set, the next microphone request waits for it; a rejection refuses the microphone. */
  micGate: Promise<void> | null = null;
  /** When set, the next context's resume waits for it. */
  resumeGate: Promise<void> | null = null;
  /** When set, microphone requests are refused with it. */
  micRefusal: Error | null = null;
  /** Tracks of new streams refuse constraint changes. */
  refuseTrackConstraints = false;

  async getUserMedia(request: MicRequest): Promise<FakeStream> {
    this.micRequests.push(structuredClone(request));
    const gate = this.micGate;
    this.micGate = null;
    if (gate) await gate;
    if (this.micRefusal) throw this.micRefusal;
    const stream = new FakeStream();
    for (const track of stream.tracks) track.refuseConstraints = this.refuseTrackConstraints;
    this.streams.push(stream);
    return stream;
  }

  createAudioContext(options?: { sampleRate: number }): FakeAudioContext {
    if (options && this.refuseRequestedRate) throw new Error("NotSupportedError: sample rate");
    const ctx = new FakeAudioContext(options?.sampleRate ?? this.defaultRate);
    ctx.resumeGate = this.resumeGate;
    this.resumeGate = null;
    this.contexts.push(ctx);
    return ctx;
  }

  /** The newest context, if it is open. */
  get liveContext(): FakeAudioContext | undefined {
    const ctx = this.contexts.at(-1);
    return ctx && ctx.state !== "closed" ? ctx : undefined;
  }

  /** Hands one block to the processor of the newest open graph; false when there is none listening. */
  deliver(samples: Float32Array): boolean {
    const handler = this.liveContext?.processors.at(-1)?.onaudioprocess;
    if (!handler) return false;
    handler({ inputBuffer: { getChannelData: () => samples } });
    return true;
  }

  get openStreams(): FakeStream[] {
    return this.streams.filter((s) => !s.stopped);
  }

  get openContexts(): FakeAudioContext[] {
    return this.contexts.filter((c) => c.state !== "closed");
  }
}

/** Seams over a fake platform, real timers and clock, and no native side unless given. */
export function fakeSeams(platform: FakeAudioPlatform, overrides: Partial<AudioSeams> = {}): AudioSeams {
  return {
    getUserMedia: (request) => platform.getUserMedia(request),
    createAudioContext: (options) => platform.createAudioContext(options),
    listen: async () => () => {},
    invoke: async () => null,
    platform: () => "linux",
    translate: (key) => key,
    setInterval: (callback, ms) => setInterval(callback, ms),
    clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    clearTimeout: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
    now: () => Date.now(),
    warn: () => {},
    ...overrides,
  };
}
