import { describe, expect, it } from "vitest";
import {
  EMPTY_LINES,
  clearTranscriptLines,
  updateTranscriptLines,
  visibleTranscript,
  type TranscriptLinesState,
} from "./transcriptLines";

/** Feeds transcripts at given times (ms); line times read "t<ms>". */
function feed(steps: [number, string][], start: TranscriptLinesState = EMPTY_LINES): TranscriptLinesState {
  return steps.reduce((state, [at, transcript]) => updateTranscriptLines(state, transcript, at, () => `t${at}`), start);
}
const texts = (state: TranscriptLinesState) => state.lines.map((l) => `${l.time}|${l.text}`);

describe("transcript lines", () => {
  it.each<[string, [number, string][], string[]]>([
    ["the first words make a line", [[1_000, "  Hello there "]], ["t1000|Hello there"]],
    [
      "words within 5,000 ms join the last line",
      [
        [1_000, "Hello"],
        [5_999, "Hello there"],
      ],
      ["t1000|Hello there"],
    ],
    [
      "the window runs from the last change, not the line's start",
      [
        [1_000, "One"],
        [5_000, "One two"],
        [9_999, "One two three"],
      ],
      ["t1000|One two three"],
    ],
    [
      "after 5,000 ms the words start a new line with a new time",
      [
        [1_000, "Hello"],
        [6_000, "Hello there"],
      ],
      ["t1000|Hello", "t6000|there"],
    ],
    [
      "an extension is found without regard to letter case",
      [
        [1_000, "hello"],
        [2_000, "Hello World"],
      ],
      ["t1000|hello World"],
    ],
    [
      "a rewritten transcript replaces the last line with all of it, keeping its time",
      [
        [1_000, "你好。"],
        [8_000, "你好。再见"],
        [9_000, "你好，再见。"],
      ],
      ["t1000|你好。", "t8000|你好，再见。"],
    ],
    [
      "a transcript that only gains blanks changes nothing",
      [
        [1_000, "Hello"],
        [2_000, "Hello   "],
      ],
      ["t1000|Hello"],
    ],
  ])("%s", (_name, steps, expected) => {
    expect(texts(feed(steps))).toEqual(expected);
  });

  it("the rewrite counts as a change for the join window", () => {
    const state = feed([
      [1_000, "a。"],
      [2_000, "b"],
      [6_500, "b c"],
    ]);
    expect(texts(state)).toEqual(["t1000|b c"]);
  });

  it("after Clear only new words show; a rewrite brings back the whole transcript as the one line", () => {
    const before = feed([[1_000, "Old words here"]]);
    const cleared = clearTranscriptLines(before, "Old words here");
    expect(cleared.lines).toEqual([]);
    expect(texts(feed([[2_000, "Old words here and new"]], cleared))).toEqual(["t2000|and new"]);
    expect(texts(feed([[2_000, "Old, words here!"]], cleared))).toEqual(["t2000|Old, words here!"]);
  });

  it("the same transcript again returns the same state", () => {
    const state = feed([[1_000, "Hello"]]);
    expect(updateTranscriptLines(state, "Hello", 99_000)).toBe(state);
  });
});

describe("visibleTranscript", () => {
  it.each([
    ["Hello there", "", "Hello there"],
    ["Hello there friend", "Hello there", "friend"],
    ["Hello there", "Hello there", ""],
    ["hello there friend", "Hello there", "hello there friend"],
  ])("%j after a Clear at %j is %j", (transcript, mark, visible) => {
    expect(visibleTranscript(transcript, mark)).toBe(visible);
  });
});
