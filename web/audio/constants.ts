/** Fixed numbers of the audio pipeline. */

/** Rate of everything the engine mixes, chunks and sends, in Hz. */
export const SAMPLE_RATE = 16_000;
/** Mono. */
export const CHANNELS = 1;
/** One chunk: 0.7 s of 16-bit mono samples (11,200 samples). */
export const CHUNK_BYTES = (SAMPLE_RATE * 2 * 7) / 10;
/** Transcriptions outstanding at once; also the length of the waiting queue. */
export const MAX_IN_FLIGHT = 3;
/** A chunk whose RMS (16-bit sample units) is below this is not sent. */
export const SILENCE_RMS = 100;

/** Audio constraints of every microphone request: the microphone is taken raw. */
export const MIC_CONSTRAINTS = {
  channelCount: 1,
  sampleRate: SAMPLE_RATE,
  echoCancellation: false,
  noiseSuppression: false,
  autoGainControl: false,
} as const;

/** Frames per microphone block. */
export const MIC_BLOCK_FRAMES = 4096;
/** Weight of the previous level in the smoothed microphone level. */
export const LEVEL_SMOOTHING = 0.85;
/** The smoothed level is multiplied by this for display (and capped at 1). */
export const LEVEL_DISPLAY_FACTOR = 8;
/** Gain of each side in the mix of microphone and system audio. */
export const MIX_GAIN = 0.75;
/** A side that has run alone for more than this many samples (2 s) is sent on by itself. */
export const SOLO_THRESHOLD = SAMPLE_RATE * 2;
/** Period of the watchdog that revives a dead microphone, in ms. */
export const WATCHDOG_MS = 2_000;
/**
 * A microphone that has given nothing but digital silence (every sample
 * exactly 0), or no block at all, for this long is opened anew, in ms: a
 * capture stream that its sound server dropped can stay "live" while it
 * delivers only zeros, and no real microphone is that quiet.
 */
export const MIC_SILENT_REOPEN_MS = 6_000;
/** Each re-open that brings no sound doubles that wait, up to this, in ms. */
export const MIC_SILENT_REOPEN_MAX_MS = 60_000;
/** Pause before the microphone is re-opened, in ms. */
export const REOPEN_DELAY_MS = 120;
/** The audio left over at stop is sent when it holds at least this many bytes (a third of a chunk). */
export const FINAL_FLUSH_MIN_BYTES = Math.ceil(CHUNK_BYTES / 3);
/**
 * The longest one chunk holds its place in the transcript, in ms: a chunk
 * whose transcription has not answered by then (the cloud client gives up
 * after 20 s) counts as lost, so later chunks no longer wait for it and its
 * late text is dropped. Also the longest the chunks still out at a stop are
 * waited for.
 */
export const TRANSCRIPTION_HOLD_MS = 21_000;
