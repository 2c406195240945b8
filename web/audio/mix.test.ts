import { describe, expect, it } from "vitest";
import { mixStep } from "./mix";

const samples = (length: number, value: number) => new Int16Array(length).fill(value);
const list = (a: Int16Array | null) => (a ? [...a] : null);

describe("mixStep", () => {
  it.each([
    // name, mic, sys, systemAudio, flush → out, mic left, sys left
    ["both sides at 0.75", [1000, -1000], [400, 400], true, false, [1050, -450], [], []],
    ["system audio on follows the slower side", [100, 200, 300], [100], true, false, [150], [200, 300], []],
    ["the microphone sets the pace without system audio", [100, 200], [4, 4, 4], false, false, [78, 153], [], [4]],
    ["the microphone alone at 0.75", [1000, -3], [], false, false, [750, -2], [], []],
    ["sums clamp to the 16-bit range", [32767, -32768], [32767, -32768], true, false, [32767, -32768], [], []],
    ["flush takes the longer side, padding with silence", [100], [100, 200, 300], true, true, [150, 150, 225], [], []],
    ["flush without system audio takes the system rest too", [8], [100, 100], false, true, [81, 75], [], []],
    ["nothing to mix", [], [], true, false, null, [], []],
    ["nothing to flush", [], [], false, true, null, [], []],
  ])("%s", (_name, mic, sys, systemAudio, flush, out, micLeft, sysLeft) => {
    const step = mixStep(Int16Array.from(mic), Int16Array.from(sys), systemAudio, flush);
    expect(list(step.out)).toEqual(out);
    expect([...step.mic]).toEqual(micLeft);
    expect([...step.sys]).toEqual(sysLeft);
  });

  it.each([
    ["microphone", 32_001, 0, 32_001, 0],
    ["system audio", 0, 32_001, 0, 32_001],
  ])("passes the %s on alone, unmixed and whole, past 32,000 samples", (_side, m, s) => {
    const step = mixStep(samples(m, 1000), samples(s, 1000), true, false);
    expect(step.out).toHaveLength(32_001);
    expect(step.out!.every((v) => v === 1000)).toBe(true);
    expect(step.mic).toHaveLength(0);
    expect(step.sys).toHaveLength(0);
  });

  it.each([
    ["microphone", 32_000, 0],
    ["system audio", 0, 32_000],
  ])("keeps the %s waiting at 32,000 samples", (_side, m, s) => {
    const step = mixStep(samples(m, 1000), samples(s, 1000), true, false);
    expect(step.out).toBeNull();
    expect(step.mic).toHaveLength(m);
    expect(step.sys).toHaveLength(s);
  });
});
