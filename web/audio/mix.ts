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
  for (let k = 0; k < n; k++) {
    const sum = (k < m ? mic[k] : 0) * MIX_GAIN + (k < s ? sys[k] : 0) * MIX_GAIN;
    out[k] = Math.trunc(sum > 32767 ? 32767 : sum < -32768 ? -32768 : sum);
  }
  return {
    out,
    mic: n >= m ? EMPTY : mic.slice(n),
    sys: n >= s ? EMPTY : sys.slice(n),
  };
}
