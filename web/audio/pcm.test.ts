import { describe, expect, it } from "vitest";
import { CHUNK_BYTES } from "./constants";
import {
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

function header(wav: Uint8Array) {
  const view = new DataView(wav.buffer, wav.byteOffset, wav.length);
  const ascii = (offset: number) => String.fromCharCode(...wav.subarray(offset, offset + 4));
  return {
    riff: ascii(0),
    size: view.getUint32(4, true),
    wave: ascii(8),
    fmt: ascii(12),
    fmtSize: view.getUint32(16, true),
    format: view.getUint16(20, true),
    channels: view.getUint16(22, true),
    rate: view.getUint32(24, true),
    byteRate: view.getUint32(28, true),
    blockAlign: view.getUint16(32, true),
    bits: view.getUint16(34, true),
    data: ascii(36),
    dataSize: view.getUint32(40, true),
  };
}

describe("resampleToInt16", () => {
  it.each([
    [48_000, 1365],
    [44_100, 1486],
    [16_000, 4096],
    [16_000.5, 4096],
    [8_000, 8192],
  ])("turns a 4,096-frame block at %d Hz into %d samples", (rate, count) => {
    expect(resampleToInt16(new Float32Array(4096).fill(0.25), rate)).toHaveLength(count);
  });

  it.each([
    [1.5, 32767],
    [1, 32767],
    [0.99999, 32766],
    [0.5, 16383],
    [0, 0],
    [-0.5, -16384],
    [-1, -32768],
    [-1.5, -32768],
  ])("scales %d to %d (clamped, fraction dropped toward zero)", (x, expected) => {
    expect(resampleToInt16(Float32Array.of(x), 16_000)[0]).toBe(expected);
    expect(resampleToInt16(Float32Array.of(x, x, x), 48_000)[0]).toBe(expected);
  });

  it("interpolates linearly, the last sample standing in for the one past the end", () => {
    expect([...resampleToInt16(Float32Array.of(0, 0.5), 8_000)]).toEqual([0, 8191, 16383, 16383]);
    // A ratio of 3 picks every third sample.
    expect([...resampleToInt16(Float32Array.of(0.5, 0.9, 0.9, -0.5, 0.9, 0.9), 48_000)]).toEqual([16383, -16384]);
  });

  it("leaves its input as it was", () => {
    const input = Float32Array.of(1.5, -1.5, 0.2);
    resampleToInt16(input, 44_100);
    expect([...input]).toEqual([1.5, -1.5, Math.fround(0.2)]);
  });
});

describe("encodeWav", () => {
  it("writes the 44-byte header of 16-bit PCM before the bytes", () => {
    const empty = encodeWav(new Uint8Array(0));
    expect(empty).toHaveLength(44);
    expect(header(empty)).toEqual({
      riff: "RIFF",
      size: 36,
      wave: "WAVE",
      fmt: "fmt ",
      fmtSize: 16,
      format: 1,
      channels: 1,
      rate: 16_000,
      byteRate: 32_000,
      blockAlign: 2,
      bits: 16,
      data: "data",
      dataSize: 0,
    });
  });

  it("packs one chunk into a file of 22,444 bytes", () => {
    const pcm = Uint8Array.from({ length: CHUNK_BYTES }, (_, i) => i % 251);
    const wav = encodeWav(pcm);
    expect(wav).toHaveLength(22_444);
    expect(header(wav)).toMatchObject({ size: 22_436, byteRate: 32_000, blockAlign: 2, dataSize: 22_400 });
    expect(wav.subarray(44)).toEqual(pcm);
  });

  it("takes the rate and channels it is given", () => {
    expect(header(encodeWav(new Uint8Array(8), 44_100, 2))).toMatchObject({
      channels: 2,
      rate: 44_100,
      byteRate: 176_400,
      blockAlign: 4,
      dataSize: 8,
    });
  });
});

describe("loudness", () => {
  it.each([
    ["no bytes", [], 0],
    ["one byte", [0x10], 0],
    ["3 bytes (one sample)", [0x64, 0x00, 0x7f], 100],
    ["samples 3 and -4", [0x03, 0x00, 0xfc, 0xff], Math.sqrt(12.5)],
  ])("pcmRms of %s", (_name, bytes, rms) => {
    expect(pcmRms(Uint8Array.from(bytes))).toBeCloseTo(rms, 10);
  });

  it("pcmRms reads a chunk that starts inside a larger buffer", () => {
    const buffer = Uint8Array.of(0xff, 0x64, 0x00, 0x64, 0x00);
    expect(pcmRms(buffer.subarray(1))).toBe(100);
  });

  it("floatRms", () => {
    expect(floatRms(new Float32Array(0))).toBe(0);
    expect(floatRms(Float32Array.of(1, -1, 1, -1))).toBe(1);
    expect(floatRms(Float32Array.of(0.3, 0.4))).toBeCloseTo(Math.sqrt(0.125), 6);
  });
});

describe("bytes and samples", () => {
  it("reads little-endian samples and ignores an odd last byte", () => {
    expect([...bytesToInt16(Uint8Array.of(0x00, 0x80, 0xff, 0x7f, 0x01))]).toEqual([-32768, 32767]);
  });

  it("writes little-endian samples", () => {
    expect([...int16ToBytes(Int16Array.of(-1, 1, -32768))]).toEqual([0xff, 0xff, 0x01, 0x00, 0x00, 0x80]);
  });

  it("concatenates into new arrays", () => {
    const a = Uint8Array.of(1, 2);
    const b = Uint8Array.of(3);
    const joined = concatBytes(a, b);
    expect([...joined]).toEqual([1, 2, 3]);
    joined[0] = 9;
    expect(a[0]).toBe(1);
    expect([...concatSamples(Int16Array.of(-5), Int16Array.of(6, 7))]).toEqual([-5, 6, 7]);
  });
});

describe("base64ToBytes (forgiving Base64)", () => {
  it.each([
    ["AAEC/w==", [0, 1, 2, 255]],
    ["AAEC/w", [0, 1, 2, 255]],
    [" AA\nEC /w==\t", [0, 1, 2, 255]],
    ["", []],
  ])("decodes %j", (text, bytes) => {
    expect([...base64ToBytes(text)]).toEqual(bytes);
  });

  it.each(["A", "AA=E", "AA*A", "AAA==", "-_8="])("refuses %j", (text) => {
    expect(() => base64ToBytes(text)).toThrow();
  });
});
