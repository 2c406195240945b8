/**
 * One step of mixing the microphone with the computer's audio. Both sides
 * arrive as 16 kHz 16-bit samples at their own pace; the step takes what can
 * be mixed now and leaves the rest waiting.
 */
import { MIX_GAIN, SOLO_THRESHOLD } from "./constants";

export interface MixStep {
  /** The samples to pass on, or null when nothing is ready. */
  out: Int16Array | null;
  /** Microphone samples still waiting. */
  mic: Int16Array;
  /** System-audio samples still waiting. */
  sys: Int16Array;
}

const EMPTY = new Int16Array(0);

/** Clamped to the 16-bit range; storing into an `Int16Array` then drops the fraction toward zero. */
function clamp16(x: number): number {
  return x > 32767 ? 32767 : x < -32768 ? -32768 : x;
}

/**
 * Mixes `mic` and `sys` at 0.75 each, clamped to the 16-bit range.
 * - `flush`: everything, the shorter side padded with silence;
 * - without system audio: the microphone sets the pace (system samples
 *   present are mixed in, the rest waits);
 * - with system audio: as much as both sides hold. When one side holds
 *   nothing and the other has run alone for more than 2 s, the lone side is
 *   passed on whole, unmixed.
 */
export function mixStep(mic: Int16Array, sys: Int16Array, systemAudio: boolean, flush: boolean): MixStep {
  const m = mic.length;
  const s = sys.length;
  let n: number;
  if (flush) {
    n = Math.max(m, s);
  } else if (!systemAudio) {
    n = m;
  } else {
    n = Math.min(m, s);
    if (n === 0) {
      if (m > SOLO_THRESHOLD) return { out: mic, mic: EMPTY, sys };
      if (s > SOLO_THRESHOLD) return { out: sys, mic, sys: EMPTY };
      return { out: null, mic, sys };
    }
  }
  if (n === 0) return { out: null, mic, sys };
  const out = new Int16Array(n);
  const both = Math.min(n, m, s);
  for (let k = 0; k < both; k++) out[k] = clamp16((mic[k] + sys[k]) * MIX_GAIN);
  for (let k = both; k < Math.min(n, m); k++) out[k] = clamp16(mic[k] * MIX_GAIN);
  for (let k = both; k < Math.min(n, s); k++) out[k] = clamp16(sys[k] * MIX_GAIN);
  // The rests are views: nothing writes into an accumulator, and appending copies it anyway.
  return {
    out,
    mic: n >= m ? EMPTY : mic.subarray(n),
    sys: n >= s ? EMPTY : sys.subarray(n),
  };
}
