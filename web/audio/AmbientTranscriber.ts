/**
 * The live audio engine: captures the microphone, mixes it with the
 * computer's audio (the "system-audio-pcm" events of the native side), cuts
 * the mix into 0.7 s chunks, sends every chunk that is not silent as a WAV
 * file to the transcription function (at most three at a time) and merges
 * the cleaned texts into one running transcript, which it reports through
 * callbacks together with statuses, errors, a listening flag and a level.
 *
 * Runs. Every `start` and every `stop` begins a new generation. Each wait of
 * a start (the microphone prompt, the graph, the system-audio command) and
 * of a re-open checks afterwards that its generation is still the current
 * one; one that was overtaken releases what only it holds and gives up.
 * Every capture has its `TranscriptionRun`, which sends its chunks and hands
 * their texts back in the order of speech; another run's results and
 * failures are ignored and do not count against the current run's limit. A
 * start that waits for a stop to finish gives up when any stop is asked for
 * meanwhile.
 *
 * Stopping. `stop` returns once capture has been released; the audio left
 * over is sent, and the texts of every chunk still out are merged as they
 * come back. `settled` tells when the last of them is in.
 *
 * Re-opens. `opening` covers a whole re-open, from its pause through the
 * new microphone request to the end of its graph, so watchdog ticks leave
 * it alone; a graph is built only on the stream the engine still holds.
 */
import { errorText } from "../bridge";
import type { AmbientCallbacks, AudioEngine, TranscribeFn } from "./audioEngine";
import {
  CHUNK_BYTES,
  FINAL_FLUSH_MIN_BYTES,
  LEVEL_DISPLAY_FACTOR,
  LEVEL_SMOOTHING,
  MIC_BLOCK_FRAMES,
  MIC_CONSTRAINTS,
  MIC_SILENT_REOPEN_MAX_MS,
  MIC_SILENT_REOPEN_MS,
  REOPEN_DELAY_MS,
  SAMPLE_RATE,
  WATCHDOG_MS,
} from "./constants";
import { mixStep } from "./mix";
import { base64ToBytes, bytesToInt16, concatSamples, floatRms, int16AsBytes, resampleToInt16 } from "./pcm";
import type {
  AudioBlock,
  AudioText,
  AudioBlockNode,
  AudioGraphContext,
  AudioGraphNode,
  AudioSeams,
  MicStream,
  Unsubscribe,
} from "./seams";
import { cleanTranscript, RunningTranscript } from "./transcript";
import { TranscriptionRun } from "./transcriptionRun";

const NO_SAMPLES = new Int16Array(0);

const STATUS_LIVE = "Live transcription…";
const STATUS_SYSTEM = "Mic + system audio…";
const STATUS_MIC_ONLY = "Listening (mic)…";
const STATUS_RECONNECTING = "Reconnecting mic…";
const STATUS_NO_SYSTEM_MAC = "Mic only — enable Screen & System Audio Recording to hear this Mac";
const STATUS_NO_SYSTEM = "Mic only — could not capture Windows speaker / meeting audio";
const ERROR_MIC_PERMISSION = "Microphone permission is required.";
const ERROR_TRANSCRIPTION = "Transcription failed.";

function stopTracks(stream: MicStream | null): void {
  for (const track of stream?.getTracks() ?? []) {
    try {
      track.stop();
    } catch {
      /* already gone */
    }
  }
}

export class AmbientTranscriber implements AudioEngine {
  transcribe: TranscribeFn;
  /** ISO 639-1 code of the language the transcript should be in; set before `start`. */
  expectedLanguage = "en";
  onTranscript?: AmbientCallbacks["onTranscript"];
  onError?: (message: string) => void;
  onListeningChanged?: (listening: boolean) => void;
  onStatus?: (status: string) => void;
  onLevel?: (level: number) => void;

  private readonly seams: AudioSeams;
  private stream: MicStream | null = null;
  private ctx: AudioGraphContext | null = null;
  private processor: AudioBlockNode | null = null;
  private source: AudioGraphNode | null = null;
  private sink: AudioGraphNode | null = null;
  private running = false;
  private opening = false;
  /** The chunk being filled: its first `pcmFill` bytes are mixed audio not yet cut. */
  private pcm: Uint8Array = new Uint8Array(CHUNK_BYTES);
  private pcmFill = 0;
  private micAcc: Int16Array = NO_SAMPLES;
  private sysAcc: Int16Array = NO_SAMPLES;
  /** The merged transcript. */
  private readonly transcript = new RunningTranscript();
  private watchdog: unknown = null;
  private levelEma = 0;
  /** When the microphone last gave a sample that is not 0 (or its graph opened). */
  private lastSoundAt = 0;
  /** How long digital silence lasts before the microphone is opened anew. */
  private silentReopenMs = MIC_SILENT_REOPEN_MS;
  /** "Reconnecting mic…" has been shown for the current stretch of digital silence. */
  private silenceReported = false;
  private unlistenPcm: Unsubscribe | null = null;
  private systemAudio = false;

  /** Bumped by every start and stop; a wait that finds it changed was overtaken. */
  private generation = 0;
  /** The chunks of the run whose results are merged. */
  private run = this.newRun();
  private starting = false;
  /** `start_system_audio` has been called and has not answered yet. */
  private systemAudioStarting = false;
  private stopping: Promise<void> | null = null;
  /** Counts the calls of `stop`, so a start that waited can tell it was overtaken. */
  private stopCalls = 0;

  constructor(transcribe: TranscribeFn, seams: AudioSeams) {
    this.transcribe = transcribe;
    this.seams = seams;
  }

  get isListening(): boolean {
    return this.running;
  }

  /**
   * Opens the microphone, the audio graph and the computer's audio and starts
   * the watchdog; true when capture runs. A running (or starting) engine is
   * stopped first. False when the microphone or the graph cannot be opened,
   * or when a `stop` or another `start` overtook this one.
   */
  async start(): Promise<boolean> {
    const stopCalls = this.stopCalls;
    if (this.stopping) await this.stopping;
    if (this.running || this.starting) await this.stopCapture();
    // A stop asked for while this start waited wins, even one that only
    // joined the stop already running.
    if (this.stopCalls !== stopCalls) return false;
    const gen = ++this.generation;
    this.starting = true;
    try {
      return await this.startRun(gen);
    } finally {
      if (gen === this.generation) this.starting = false;
    }
  }

  /**
   * Ends capture and releases everything; returns once the microphone, the
   * graph and the computer's audio are closed, without waiting for the
   * network. The audio left over is sent (when it holds a third of a chunk
   * or more), and the texts of the chunks still out keep being merged as
   * they come back: see `settled`.
   */
  async stop(): Promise<void> {
    this.stopCalls++;
    await this.stopCapture();
  }

  /**
   * Resolves once every chunk of the stopped run has its text merged, or was
   * silent, dropped, failed or timed out (at most `TRANSCRIPTION_HOLD_MS`
   * after the stop); at once while capture runs or when nothing is out.
   * Never fails.
   */
  settled(): Promise<void> {
    return this.run.settled();
  }

  // ------------------------------------------------------------ lifecycle

  private async stopCapture(): Promise<void> {
    if (this.stopping) {
      await this.stopping;
      this.reportStopped();
      return;
    }
    this.stopping = this.stopRun();
    try {
      await this.stopping;
    } finally {
      this.stopping = null;
    }
  }

  private t(key: AudioText): string {
    return this.seams.translate(key);
  }

  private current(gen: number): boolean {
    return gen === this.generation;
  }

  private async startRun(gen: number): Promise<boolean> {
    let stream: MicStream;
    try {
      stream = await this.requestMic();
    } catch {
      if (this.current(gen)) this.onError?.(this.t(ERROR_MIC_PERMISSION));
      return false;
    }
    if (!this.current(gen)) {
      stopTracks(stream);
      return false;
    }

    this.stream = stream;
    this.running = true;
    this.silentReopenMs = MIC_SILENT_REOPEN_MS;
    this.silenceReported = false;
    this.run.end();
    this.run = this.newRun();
    this.pcmFill = 0;
    this.micAcc = NO_SAMPLES;
    this.sysAcc = NO_SAMPLES;
    this.transcript.reset();
    this.onListeningChanged?.(true);
    this.onStatus?.(this.t(STATUS_LIVE));

    const opened = await this.openStream();
    if (!this.current(gen)) return false;
    if (!opened) {
      this.running = false;
      void this.closeStream();
      this.onListeningChanged?.(false);
      return false;
    }

    await this.startSystemAudio(gen);
    if (!this.current(gen)) return false;

    if (this.watchdog !== null) this.seams.clearInterval(this.watchdog);
    this.watchdog = this.seams.setInterval(() => this.ensureAlive(), WATCHDOG_MS);
    return true;
  }

  private async stopRun(): Promise<void> {
    const wasRunning = this.running;
    this.running = false;
    this.generation++;
    this.starting = false;
    this.opening = false;
    if (this.watchdog !== null) {
      this.seams.clearInterval(this.watchdog);
      this.watchdog = null;
    }
    if (wasRunning) this.sendTail();
    await Promise.all([this.stopSystemAudio(), this.closeStream()]);
    this.reportStopped();
  }

  private reportStopped(): void {
    this.onLevel?.(0);
    this.onListeningChanged?.(false);
  }

  // ----------------------------------------------------------- microphone

  private async requestMic(): Promise<MicStream> {
    const stream = await this.seams.getUserMedia({ audio: { ...MIC_CONSTRAINTS }, video: false });
    // The request's constraints are only wishes: apply them to every track once more.
    for (const track of stream.getAudioTracks()) {
      try {
        await track.applyConstraints({ echoCancellation: false, noiseSuppression: false, autoGainControl: false });
      } catch {
        /* a track that refuses keeps its processing */
      }
    }
    return stream;
  }

  private async openStream(): Promise<boolean> {
    const stream = this.stream;
    if (this.opening || !stream) return false;
    const gen = this.generation;
    this.opening = true;
    try {
      return await this.openGraph(stream, gen);
    } finally {
      if (this.current(gen)) this.opening = false;
    }
  }

  /** Builds a fresh graph on `stream`; the caller holds `opening`. */
  private async openGraph(stream: MicStream, gen: number): Promise<boolean> {
    try {
      void this.closeAudioGraph();
      let ctx: AudioGraphContext;
      try {
        ctx = this.seams.createAudioContext({ sampleRate: SAMPLE_RATE });
      } catch {
        ctx = this.seams.createAudioContext();
      }
      this.ctx = ctx;
      await ctx.resume();
      // Overtaken: the stop has closed this context already.
      if (!this.current(gen)) return false;
      // The engine holds another stream now: a graph on this one would hear nothing.
      if (this.stream !== stream) {
        if (this.ctx === ctx) void this.closeAudioGraph();
        return false;
      }
      const source = ctx.createMediaStreamSource(stream);
      const processor = ctx.createScriptProcessor(MIC_BLOCK_FRAMES, 1, 1);
      const sink = ctx.createMediaStreamDestination();
      this.source = source;
      this.processor = processor;
      this.sink = sink;
      processor.onaudioprocess = (block) => this.onMicBlock(ctx, block);
      source.connect(processor);
      processor.connect(sink);
      this.lastSoundAt = this.seams.now();
      this.onListeningChanged?.(true);
      return true;
    } catch (error) {
      if (!this.current(gen)) return false;
      void this.closeAudioGraph();
      this.onError?.(`Could not open mic: ${errorText(error)}`);
      return false;
    }
  }

  private onMicBlock(ctx: AudioGraphContext, block: AudioBlock): void {
    if (!this.running || this.ctx !== ctx) return;
    const samples = block.inputBuffer.getChannelData(0);
    const rms = floatRms(samples);
    if (rms > 0) {
      this.lastSoundAt = this.seams.now();
      this.silentReopenMs = MIC_SILENT_REOPEN_MS;
      this.silenceReported = false;
    }
    this.levelEma = this.levelEma * LEVEL_SMOOTHING + rms * (1 - LEVEL_SMOOTHING);
    this.onLevel?.(Math.min(1, this.levelEma * LEVEL_DISPLAY_FACTOR));
    const converted = resampleToInt16(samples, ctx.sampleRate);
    if (converted.length === 0) return;
    this.micAcc = this.micAcc.length === 0 ? converted : concatSamples(this.micAcc, converted);
    this.pumpMix();
  }

  /** Forgets the graph at once; the returned promise settles when its context has closed. */
  private closeAudioGraph(): Promise<void> {
    const { processor, source, sink, ctx } = this;
    this.processor = null;
    this.source = null;
    this.sink = null;
    this.ctx = null;
    if (processor) processor.onaudioprocess = null;
    for (const node of [processor, source, sink]) {
      try {
        node?.disconnect();
      } catch {
        /* not connected */
      }
    }
    if (!ctx) return Promise.resolve();
    try {
      return ctx.close().catch(() => {});
    } catch {
      return Promise.resolve();
    }
  }

  private closeStream(): Promise<void> {
    const closed = this.closeAudioGraph();
    stopTracks(this.stream);
    this.stream = null;
    return closed;
  }

  /**
   * The watchdog: revives a dead track or graph, and a microphone that has
   * been digitally silent too long (its stream asked for anew; "Reconnecting
   * mic…" once per silent stretch, since a muted microphone stays silent
   * through every re-open); resumes a suspended graph.
   */
  private ensureAlive(): void {
    if (!this.running || this.opening) return;
    this.onListeningChanged?.(true);
    const track = this.stream?.getAudioTracks()[0];
    const ctx = this.ctx;
    if (!track || track.readyState !== "live" || !ctx || ctx.state === "closed") {
      this.onStatus?.(this.t(STATUS_RECONNECTING));
      void this.reopenStream(false);
    } else if (this.seams.now() - this.lastSoundAt >= this.silentReopenMs) {
      this.silentReopenMs = Math.min(this.silentReopenMs * 2, MIC_SILENT_REOPEN_MAX_MS);
      if (!this.silenceReported) this.onStatus?.(this.t(STATUS_RECONNECTING));
      this.silenceReported = true;
      void this.reopenStream(true);
    } else if (ctx.state === "suspended") {
      ctx.resume().catch(() => {});
    }
  }

  /**
   * Holds `opening` from the pause to the end of the new graph. `fresh`: the
   * microphone is asked for anew even while its track looks live.
   */
  private async reopenStream(fresh: boolean): Promise<void> {
    if (!this.running || this.opening) return;
    const gen = this.generation;
    this.opening = true;
    try {
      await new Promise<void>((resolve) => this.seams.setTimeout(resolve, REOPEN_DELAY_MS));
      if (!this.running || !this.current(gen)) return;
      const live = this.stream?.getAudioTracks().some((track) => track.readyState === "live") ?? false;
      if (fresh || !live) {
        let stream: MicStream;
        try {
          stream = await this.requestMic();
        } catch (error) {
          if (this.current(gen)) this.onError?.(`Could not reopen mic: ${errorText(error)}`);
          return;
        }
        if (!this.current(gen)) {
          stopTracks(stream);
          return;
        }
        stopTracks(this.stream);
        this.stream = stream;
      }
      if (this.stream) await this.openGraph(this.stream, gen);
    } finally {
      if (this.current(gen)) this.opening = false;
    }
  }

  // --------------------------------------------------------- system audio

  private async startSystemAudio(gen: number): Promise<void> {
    const platform = this.seams.platform();
    // Windows and macOS capture the computer's audio natively; so does the
    // Linux shell, over PulseAudio. Elsewhere the microphone goes alone.
    if (platform !== "windows" && platform !== "macos" && platform !== "linux") {
      this.systemAudio = false;
      this.onStatus?.(STATUS_MIC_ONLY);
      return;
    }
    try {
      const unlisten = await this.seams.listen("system-audio-pcm", (event) => this.onSystemAudio(gen, event.payload));
      if (!this.current(gen)) {
        unlisten();
        return;
      }
      this.unlistenPcm = unlisten;
      this.systemAudioStarting = true;
      try {
        await this.seams.invoke("start_system_audio");
      } finally {
        if (this.current(gen)) this.systemAudioStarting = false;
      }
      if (!this.current(gen)) return;
      this.systemAudio = true;
      this.onStatus?.(STATUS_SYSTEM);
    } catch (error) {
      if (!this.current(gen)) return;
      this.systemAudio = false;
      const message = errorText(error);
      this.onError?.(message);
      this.onStatus?.(platform === "macos" ? STATUS_NO_SYSTEM_MAC : STATUS_NO_SYSTEM);
      this.seams.warn("[ambient] system audio unavailable:", message);
    }
  }

  private onSystemAudio(gen: number, payload: unknown): void {
    if (!this.running || !this.current(gen)) return;
    const text = (payload as { pcm16B64?: unknown } | null | undefined)?.pcm16B64;
    if (typeof text !== "string") return;
    let bytes: Uint8Array;
    try {
      bytes = base64ToBytes(text);
    } catch {
      return; // a malformed payload loses this one event
    }
    if (bytes.length < 2) return;
    const samples = bytesToInt16(bytes);
    this.sysAcc = this.sysAcc.length === 0 ? samples : concatSamples(this.sysAcc, samples);
    this.pumpMix();
  }

  /**
   * Ends the subscription and, when capture was started (or its start is
   * still on its way), stops it. The native side runs commands in the order
   * they are called, so a stop sent while the start is pending stops the
   * capture that start opens.
   */
  private async stopSystemAudio(): Promise<void> {
    const unlisten = this.unlistenPcm;
    this.unlistenPcm = null;
    unlisten?.();
    if (!this.systemAudio && !this.systemAudioStarting) return;
    this.systemAudio = false;
    this.systemAudioStarting = false;
    try {
      await this.seams.invoke("stop_system_audio");
    } catch {
      /* nothing more to release */
    }
  }

  // ------------------------------------------------ mixing and chunking

  /** Takes what can be mixed now (everything with `flush`) as PCM bytes. */
  private takeMix(flush: boolean): Uint8Array | null {
    const step = mixStep(this.micAcc, this.sysAcc, this.systemAudio, flush);
    this.micAcc = step.mic;
    this.sysAcc = step.sys;
    // Mixed samples are never written again: their bytes are read where they lie.
    return step.out ? int16AsBytes(step.out) : null;
  }

  private pumpMix(): void {
    const bytes = this.takeMix(false);
    if (bytes) this.onPcm(bytes);
  }

  private onPcm(bytes: Uint8Array): void {
    if (!this.running || bytes.length === 0) return;
    this.onListeningChanged?.(true);
    this.appendPcm(bytes);
  }

  /** Appends mixed audio; every chunk that fills up (22,400 bytes, its own array) is queued. */
  private appendPcm(bytes: Uint8Array): void {
    for (let offset = 0; offset < bytes.length;) {
      const take = Math.min(CHUNK_BYTES - this.pcmFill, bytes.length - offset);
      this.pcm.set(bytes.subarray(offset, offset + take), this.pcmFill);
      this.pcmFill += take;
      offset += take;
      if (this.pcmFill === CHUNK_BYTES) {
        const chunk = this.pcm;
        this.pcm = new Uint8Array(CHUNK_BYTES);
        this.pcmFill = 0;
        this.cut(chunk);
      }
    }
  }

  /** Numbers a chunk of the current run and sends it. */
  private cut(bytes: Uint8Array): void {
    this.run.add(bytes);
  }

  /** Merges the texts whose turn has come into the transcript. */
  private mergeTexts(texts: string[]): void {
    const change = this.transcript.merge(texts);
    this.onTranscript?.(this.transcript.text, change ?? undefined);
    if (this.running) this.onStatus?.(this.t(this.systemAudio ? STATUS_SYSTEM : STATUS_LIVE));
  }

  private newRun(): TranscriptionRun {
    return new TranscriptionRun({
      transcribe: (wav) => this.transcribe(wav),
      setTimeout: (callback, ms) => this.seams.setTimeout(callback, ms),
      clearTimeout: (handle) => this.seams.clearTimeout(handle),
      capturing: () => this.running,
      clean: (text) => cleanTranscript(text, this.expectedLanguage),
      onTexts: (texts) => this.mergeTexts(texts),
      onFailure: (error) => {
        const message = errorText(error, "").replace(/^Exception:\s*/, "");
        this.onError?.(message || this.t(ERROR_TRANSCRIPTION));
      },
    });
  }

  /**
   * At stop: mixes what both sides still hold (the shorter padded with
   * silence), sends its full chunks and a rest of a third of a chunk or
   * more, and lets the run's last requests finish, for at most
   * `TRANSCRIPTION_HOLD_MS`.
   */
  private sendTail(): void {
    this.run.drain(() => {
      const flushed = this.takeMix(true);
      if (flushed) this.appendPcm(flushed);
      const rest = this.pcm.slice(0, this.pcmFill);
      this.pcmFill = 0;
      if (rest.length >= FINAL_FLUSH_MIN_BYTES) this.cut(rest);
    });
  }
}
