/**
 * The audio pipeline: microphone capture mixed with the computer's audio,
 * chunked transcription, and the running transcript. Holds no DOM and no
 * React: the browser and the shell come in through `AudioSeams`.
 */
export { AmbientTranscriber } from "./AmbientTranscriber";
export type { AmbientCallbacks, AudioEngine, TranscribeFn } from "./audioEngine";
export type {
  AudioBlock,
  AudioText,
  AudioBlockNode,
  AudioGraphContext,
  AudioGraphNode,
  AudioSeams,
  MicRequest,
  MicStream,
  MicTrack,
  PlatformName,
  TrackProcessingConstraints,
  Unsubscribe,
} from "./seams";
export * from "./constants";
export {
  base64ToBytes,
  bytesToInt16,
  concatBytes,
  concatSamples,
  encodeWav,
  floatRms,
  int16ToBytes,
  pcmRms,
  resampleToInt16,
} from "./pcm";
export type { TextEnds } from "./letterCase";
export {
  commonPrefixLength,
  extendsIgnoringCase,
  startsWithIgnoringCase,
  textEnds,
  withoutTrailingStops,
} from "./letterCase";
export {
  cleanTranscript,
  isRepetitive,
  JUNK_PATTERNS,
  LATIN_LANGUAGES,
  mergeTranscript,
  NON_LATIN_CHAR,
  RunningTranscript,
  TRANSCRIPT_TAIL_CHARS,
  transcriptEnds,
} from "./transcript";
export type { TranscriptChange } from "./transcript";
