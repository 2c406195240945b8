import { describe, expect, it } from "vitest";
import { RunningTranscript } from "../audio";
import { seededRandom } from "../test/seededRandom";
import {
  BLOCK_CHARS,
  EMPTY_LINES,
  clearTranscriptLines,
  hasVisibleWords,
  updateTranscriptLines,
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

describe("a line's blocks", () => {
  /** `count` sentences of ten words, numbered from `from`. */
  const sentences = (from: number, count: number) =>
    Array.from({ length: count }, (_, i) => `Sentence ${from + i} has a few more words in it than that.`).join(" ");

  it("hold the line's text, one blank apart; a growing line keeps every block but the last, and ends them at sentences", () => {
    let transcript = sentences(1, 3);
    let state = feed([[1_000, transcript]]);
    const before = state.lines[0].blocks;
    for (let n = 4; n < 200; n += 3) {
      transcript = `${transcript} ${sentences(n, 3)}`;
      state = feed([[1_000 + n, transcript]], state);
    }
    const [line] = state.lines;
    expect(line.text).toBe(transcript);
    expect(line.blocks.join(" ")).toBe(line.text);
    expect(line.blocks.length).toBeGreaterThan(10);
    for (const block of line.blocks.slice(0, -1)) {
      expect(block.length).toBeLessThanOrEqual(BLOCK_CHARS);
      expect(block).toMatch(/\.$/);
    }
    // Words added to the line leave its earlier blocks as they were.
    const grown = feed([[5_000, `${transcript} and more`]], state).lines[0].blocks;
    expect(grown.slice(0, -1)).toEqual(line.blocks.slice(0, -1));
    grown.slice(0, -1).forEach((block, i) => expect(block).toBe(line.blocks[i]));
    expect(before.length).toBe(1);
  });

  it.each([
    ["a text without blanks stays whole", "長".repeat(BLOCK_CHARS * 2), 1],
    ["a long text without sentences ends its blocks at blanks", "word ".repeat(BLOCK_CHARS).trim(), 5],
  ])("%s", (_name, text, blocks) => {
    const [line] = feed([[1_000, text]]).lines;
    expect(line.blocks).toHaveLength(blocks);
    expect(line.blocks.join(" ")).toBe(text);
  });

  it("a rewritten line keeps the blocks its new text still begins with", () => {
    const first = sentences(1, 100);
    const state = feed([[1_000, `${first}。`]]);
    const rewritten = feed([[2_000, `${first} 再见`]], state).lines[0];
    expect(rewritten.text).toBe(`${first} 再见`);
    expect(rewritten.blocks.join(" ")).toBe(rewritten.text);
    const kept = state.lines[0].blocks.slice(0, -1);
    kept.forEach((block, i) => expect(rewritten.blocks[i]).toBe(block));
  });
});

describe("Answer after a Clear", () => {
  it.each([
    ["Hello there", "", true],
    ["Hello there friend", "Hello there", true],
    ["Hello there", "Hello there", false],
    ["Hello there   ", "Hello there", false],
    ["hello there friend", "Hello there", true],
  ])("%j after a Clear at %j has words to answer: %s", (transcript, mark, answerable) => {
    const cleared = mark ? clearTranscriptLines(feed([[1_000, mark]]), mark) : EMPTY_LINES;
    expect(hasVisibleWords(feed([[2_000, transcript]], cleared))).toBe(answerable);
  });
});

/**
 * The rule of the overlay's lines as written, reading the transcripts whole:
 * what the lines must show, however they are kept.
 */
class ReferenceLines {
  lines: { text: string; time: string }[] = [];
  previous = "";
  lastChange = 0;
  mark = "";

  update(transcript: string, now: number): void {
    const previous = this.previous;
    if (transcript === previous) return;
    this.previous = transcript;
    const last = this.lines[this.lines.length - 1];
    let words: string;
    if (previous !== "" && transcript.toLowerCase().startsWith(previous.toLowerCase())) {
      words = transcript.slice(previous.length).trim();
    } else {
      const whole = transcript.trim();
      if (previous !== "" && whole !== "") {
        if (last) last.text = whole;
        else this.lines.push({ text: whole, time: `t${now}` });
        this.lastChange = now;
        return;
      }
      words = whole;
    }
    if (words === "") return;
    if (last && now - this.lastChange < 5_000) last.text = `${last.text} ${words}`.trim();
    else this.lines.push({ text: words, time: `t${now}` });
    this.lastChange = now;
  }

  clear(): void {
    this.lines = [];
    this.mark = this.previous;
  }

  get answerable(): boolean {
    const { previous, mark } = this;
    return (previous.startsWith(mark) ? previous.slice(mark.length).trim() : previous).trim() !== "";
  }
}

describe("lines followed by the transcript's changes", () => {
  // Pieces that lower-case unevenly, end in full stops, or restate the transcript.
  const PIECES = [
    "Hello",
    "world.",
    "你好。",
    "世界",
    "ΟΔΟΣ",
    "İstanbul",
    "i\u0307stanbul",
    "  ",
    "A. B. C.",
    "σ'Α",
    "go",
  ];

  it("show what the rule gives, with the changes told or found, through rewrites, pauses and Clears", () => {
    const next = seededRandom(3);
    for (let run = 0; run < 60; run++) {
      const transcript = new RunningTranscript(16);
      const reference = new ReferenceLines();
      let told: TranscriptLinesState = EMPTY_LINES;
      let found: TranscriptLinesState = EMPTY_LINES;
      let now = 0;
      for (let step = 0; step < 60; step++) {
        now += [700, 700, 3_000, 6_000][next(4)];
        if (next(12) === 0) {
          // A restatement of the whole transcript, in other letter case.
          transcript.merge([`${transcript.text.toUpperCase()} ${PIECES[next(PIECES.length)]}`]);
        }
        const change = transcript.merge([PIECES[next(PIECES.length)]]);
        const text = transcript.text;
        reference.update(text, now);
        told = updateTranscriptLines(told, text, now, () => `t${now}`, change);
        found = updateTranscriptLines(found, text, now, () => `t${now}`);
        if (next(15) === 0) {
          reference.clear();
          told = clearTranscriptLines(told, text);
          found = clearTranscriptLines(found, text);
        }
        for (const state of [told, found]) {
          expect(state.lines.map((l) => ({ text: l.text, time: l.time }))).toEqual(reference.lines);
          for (const line of state.lines) expect(line.blocks.join(" ")).toBe(line.text);
          expect(hasVisibleWords(state)).toBe(reference.answerable);
        }
      }
    }
  });
});
