/**
 * A page for the browser test of the audio engine, never shipped: it builds
 * the real engine on the real browser seams, with a transcription function
 * that keeps every WAV file it is given, and exposes both to the test as
 * `window.audioHarness`. The seams are only watched (microphone requests and
 * audio contexts are counted), never changed.
 */
import { AmbientTranscriber, type AudioSeams, type MicStream } from "../../audio";
import { browserSeams } from "../../app/browserSeams";

const streams: MicStream[] = [];
const contextRates: number[] = [];

const seams: AudioSeams = {
  ...browserSeams,
  getUserMedia: async (request) => {
    const stream = await browserSeams.getUserMedia(request);
    streams.push(stream);
    return stream;
  },
  createAudioContext: (options) => {
    const ctx = browserSeams.createAudioContext(options);
    contextRates.push(ctx.sampleRate);
    return ctx;
  },
};

const wavs: Uint8Array[] = [];
const engine = new AmbientTranscriber(async (wav) => {
  wavs.push(wav);
  return `part ${wavs.length} heard`;
}, seams);

const state = {
  statuses: [] as string[],
  errors: [] as string[],
  transcript: "",
  /** How many times a merged transcript was reported: each comes with a status of its own. */
  transcripts: 0,
  listeningReports: 0,
  lastListening: false,
  lastLevel: 0,
};
engine.onStatus = (status) => state.statuses.push(status);
engine.onError = (error) => state.errors.push(error);
engine.onTranscript = (text) => {
  state.transcript = text;
  state.transcripts++;
};
engine.onListeningChanged = (listening) => {
  state.listeningReports++;
  state.lastListening = listening;
};
engine.onLevel = (level) => (state.lastLevel = level);

const harness = {
  start: () => engine.start(),
  stop: () => engine.stop(),
  /** Everything but the WAV files. */
  snapshot: () => ({
    ...state,
    isListening: engine.isListening,
    wavCount: wavs.length,
    micRequests: streams.length,
    contextRates: [...contextRates],
  }),
  /** The WAV files from `from` on, as arrays of bytes. */
  wavs: (from = 0) => wavs.slice(from).map((wav) => Array.from(wav)),
  /** Ends the newest microphone track, as a device that goes away does. */
  endTrack: () => streams.at(-1)?.getAudioTracks()[0]?.stop(),
};

declare global {
  interface Window {
    audioHarness?: typeof harness;
  }
}
window.audioHarness = harness;
