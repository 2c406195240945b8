/**
 * Small pure functions on audio data: WAV packing, conversion of microphone
 * blocks to 16 kHz 16-bit samples, loudness measures, and conversions between
 * bytes, samples and Base64. Every function returns a new array and leaves
 * its inputs untouched.
 */
import { CHANNELS, SAMPLE_RATE } from "./constants";

const WAV_HEADER_BYTES = 44;

/** Typed arrays use the machine's byte order; on little-endian machines PCM bytes are samples as they lie. */
const LITTLE_ENDIAN = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;

/** A copy of a typed array's contents, in a new buffer of its own. */
function copyOf<T extends Uint8Array | Int16Array>(view: T, make: (length: number) => T): T {
  const out = make(view.length);
  out.set(view);
  return out;
}

/** The first `count` samples of little-endian PCM as a view, when the machine and the alignment allow it. */
function sampleView(pcm: Uint8Array, count: number): Int16Array | null {
  return LITTLE_ENDIAN && pcm.byteOffset % 2 === 0 ? new Int16Array(pcm.buffer, pcm.byteOffset, count) : null;
}

function writeAscii(view: DataView, offset: number, text: string): void {
  for (let i = 0; i < text.length; i++) view.setUint8(offset + i, text.charCodeAt(i));
}

/** A WAV file: the 44-byte header of integer PCM, then the bytes unchanged. */
export function encodeWav(pcm: Uint8Array, sampleRate: number = SAMPLE_RATE, channels: number = CHANNELS): Uint8Array {
  const out = new Uint8Array(WAV_HEADER_BYTES + pcm.length);
  const view = new DataView(out.buffer);
  writeAscii(view, 0, "RIFF");
  view.setUint32(4, 36 + pcm.length, true);
  writeAscii(view, 8, "WAVE");
  writeAscii(view, 12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, channels, true);
  view.setUint32(24, sampleRate, true);
  view.setUint32(28, sampleRate * channels * 2, true);
  view.setUint16(32, channels * 2, true);
  view.setUint16(34, 16, true);
  writeAscii(view, 36, "data");
  view.setUint32(40, pcm.length, true);
  out.set(pcm, WAV_HEADER_BYTES);
  return out;
}

/**
 * Converts one block of float samples at `rate` Hz to 16-bit samples at
 * 16 kHz by linear interpolation, without an anti-alias filter and without
 * carrying anything over from block to block. A rate within 1 Hz of 16 kHz
 * is taken as it is. Each value is clamped to -1..1 and scaled by 32,768
 * when negative, else by 32,767, its fraction dropped toward zero (the
 * conversion that storing into an `Int16Array` performs).
 */
export function resampleToInt16(samples: Float32Array, rate: number): Int16Array {
  if (Math.abs(rate - SAMPLE_RATE) < 1) {
    const out = new Int16Array(samples.length);
    for (let k = 0; k < samples.length; k++) out[k] = toInt16(samples[k]);
    return out;
  }
  const ratio = rate / SAMPLE_RATE;
  const count = Math.floor(samples.length / ratio);
  const last = samples.length - 1;
  const out = new Int16Array(count);
  for (let k = 0; k < count; k++) {
    const p = k * ratio;
    const i = p | 0;
    const j = i < last ? i + 1 : last;
    const f = p - i;
    out[k] = toInt16(samples[i] * (1 - f) + samples[j] * f);
  }
  return out;
}

/** Clamped to -1..1 and scaled, by 32,768 when negative, else by 32,767. */
function toInt16(x: number): number {
  const y = x < -1 ? -1 : x > 1 ? 1 : x;
  return y < 0 ? y * 32768 : y * 32767;
}

/** RMS of little-endian 16-bit PCM in sample units; 0 for fewer than 2 bytes. */
export function pcmRms(pcm: Uint8Array): number {
  const m = Math.floor(pcm.length / 2);
  if (m === 0) return 0;
  const samples = sampleView(pcm, m) ?? bytesToInt16(pcm);
  let sum = 0;
  for (let k = 0; k < m; k++) sum += samples[k] * samples[k];
  return Math.sqrt(sum / m);
}

/** RMS of float samples; 0 for none. */
export function floatRms(samples: Float32Array): number {
  if (samples.length === 0) return 0;
  let sum = 0;
  for (let k = 0; k < samples.length; k++) sum += samples[k] * samples[k];
  return Math.sqrt(sum / samples.length);
}

/** Little-endian 16-bit PCM as samples; an odd last byte is ignored. */
export function bytesToInt16(pcm: Uint8Array): Int16Array {
  const m = Math.floor(pcm.length / 2);
  const view = sampleView(pcm, m);
  if (view) return copyOf(view, (n) => new Int16Array(n));
  const out = new Int16Array(m);
  const bytes = new DataView(pcm.buffer, pcm.byteOffset, m * 2);
  for (let k = 0; k < m; k++) out[k] = bytes.getInt16(k * 2, true);
  return out;
}

/**
 * Samples as little-endian 16-bit PCM without a copy where the machine
 * allows it: the result may share the samples' memory, so it is only for
 * samples that nothing writes to any more.
 */
export function int16AsBytes(samples: Int16Array): Uint8Array {
  return LITTLE_ENDIAN ? new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength) : int16ToBytes(samples);
}

/** Samples as little-endian 16-bit PCM. */
export function int16ToBytes(samples: Int16Array): Uint8Array {
  if (LITTLE_ENDIAN)
    return copyOf(new Uint8Array(samples.buffer, samples.byteOffset, samples.byteLength), (n) => new Uint8Array(n));
  const out = new Uint8Array(samples.length * 2);
  const view = new DataView(out.buffer);
  for (let k = 0; k < samples.length; k++) view.setInt16(k * 2, samples[k], true);
  return out;
}

/**
 * Decodes Base64 as the forgiving Base64 of the WHATWG Infra standard does
 * (which is what `atob` implements): the "=" padding is optional and ASCII
 * whitespace is ignored. Malformed text throws.
 */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}

export function concatBytes(a: Uint8Array, b: Uint8Array): Uint8Array {
  const out = new Uint8Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
}

export function concatSamples(a: Int16Array, b: Int16Array): Int16Array {
  const out = new Int16Array(a.length + b.length);
  out.set(a, 0);
  out.set(b, a.length);
  return out;
}
