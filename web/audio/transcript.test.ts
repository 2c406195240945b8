import { describe, expect, it, vi } from "vitest";
import { seededRandom } from "../test/seededRandom";
import { cleanTranscript, isRepetitive, JUNK_PATTERNS, mergeTranscript, RunningTranscript } from "./transcript";

describe("cleanTranscript", () => {
  it.each([
    // fixed phrases and punctuation alone
    ["  Thank you.  ", ""],
    ["THANK YOU", ""],
    ["thanks for watching.", ""],
    ["you", ""],
    ["…", ""],
    ["...", ""],
    ["?!", ""],
    [" … ", ""],
    ["¿¡-·•。", ""],
    ["", ""],
    ["   ", ""],
    // captions, credits and addresses
    ["Thanks for watching, see you", ""],
    ["For more information, visit us", ""],
    ["Transcription by CastingWords", ""],
    ["Untertitel im Auftrag des ZDF, 2017", ""],
    ["Subtitles by the Amara.org community", ""],
    ["Untertitel von Stephanie Geiges", ""],
    ["Check www.example.co for details", ""],
    ["see https://example.com", ""],
    // loops and shouting
    ["the the the", ""],
    ["I think I think I think so", ""],
    ["a b c a b c a b c a", ""],
    ["THIS IS VERY LOUD TEXT", ""],
    // what passes
    ["Thank you very much", "Thank you very much"],
    ["for more information", "for more information"],
    ["Yes, yes, yes.", "Yes, yes, yes"],
    ["a b c d a b c d a b", "a b c d a b c d a b"],
    ["OK GO", "OK GO"],
    ["...Hello there...", "Hello there"],
    ["Hello?", "Hello?"],
    ["  . . So what now . ", "So what now"],
    ["You know what I mean", "You know what I mean"],
  ])("%j gives %j", (text, expected) => {
    expect(cleanTranscript(text)).toBe(expected);
  });

  it("drops a text mostly in another script only when a Latin-script language is expected", () => {
    const mixed = "Привет hello";
    expect(cleanTranscript(mixed, "en")).toBe("");
    expect(cleanTranscript(mixed, "fr")).toBe("");
    expect(cleanTranscript(mixed, "ru")).toBe(mixed);
    expect(cleanTranscript("你好世界", "zh")).toBe("你好世界");
    // 4 of 10 visible characters is not more than 40 %.
    expect(cleanTranscript("Прив abcdef", "en")).toBe("Прив abcdef");
    expect(cleanTranscript("Приве abcde", "en")).toBe("");
  });

  it("counts 15 capitals as shouting, not 14", () => {
    expect(cleanTranscript("ABCDE FGHIJ KLMNO")).toBe("");
    expect(cleanTranscript("ABCDE FGHIJ KLMN")).toBe("ABCDE FGHIJ KLMN");
    expect(cleanTranscript("ABCDE FGHIJ KLMNo")).toBe("ABCDE FGHIJ KLMNo");
  });

  it("has 17 junk patterns, each matched anywhere and case-insensitively", () => {
    const samples = [
      "subs by someone",
      "made by CASTINGWORDS",
      "das zdf zeigt",
      "thank for watching",
      "Thank you for watching!",
      "please see the complete disclaimer",
      "for more videos go",
      "subscribe to my channel",
      "dont forget to like",
      "Copyright © 2020",
      "all rights reserved",
      "translated by",
      "caption provided",
      "AMARA.ORG",
      "Stephanie   Geiges",
      "www.bbc.uk",
      "http://x",
    ];
    expect(JUNK_PATTERNS).toHaveLength(17);
    samples.forEach((sample, i) => expect(JUNK_PATTERNS[i].test(`well ${sample} then`), sample).toBe(true));
  });
});

describe("isRepetitive", () => {
  it.each([
    ["the the the", true],
    ["go go", false],
    ["I think I think I think so", true],
    ["one two three four five six one two three four five six one two three four five six", true],
    ["one two three four five six seven one two three four five six seven", false],
    ["Yes, yes, yes.", false],
    ["We We we are here", true],
    ["a b c a b c a b c a", true],
    ["a b c d a b c d a b", false],
    ["so we go so we go so we go", true],
    ["", false],
  ])("%j → %s", (text, loops) => {
    expect(isRepetitive(text)).toBe(loops);
  });
});

describe("mergeTranscript", () => {
  it.each([
    ["", "Hello", "Hello"],
    ["Hello world", "world", "Hello world"],
    ["Hello", "hello world", "hello world"],
    ["Hello world", "world again", "Hello world world again"],
    ["你好。", "世界", "你好 世界"],
    ["Hello world.", "", "Hello world"],
    ["Hello.", "。And you", "Hello And you"],
    ["  Hello  ", "Hello", "Hello"],
    ["Hello world", "HELLO WORLD", "Hello world"],
    // matches count only at word boundaries
    ["Hello world", "rld", "Hello world rld"],
    ["I", "In the morning", "I In the morning"],
    ["We ate", "ate", "We ate"],
    ["We ate", "te", "We ate te"],
    ["Hello, world", ", world", "Hello, world"],
    ["It costs 25", "5", "It costs 25 5"],
    ["Café", "é", "Café é"],
    ["Go", "Go!", "Go!"],
    ["Go", "Gone", "Go Gone"],
    // where words are not written apart, every character is a word
    ["你好世界", "世界", "你好世界"],
    ["你好", "你好世界", "你好世界"],
    ["𠀀𠀁", "𠀁", "𠀀𠀁"],
  ])("%j + %j → %j", (previous, next, merged) => {
    expect(mergeTranscript(previous, next)).toBe(merged);
  });
});

describe("RunningTranscript", () => {
  // Texts that end in full stops, restate, repeat or lower-case unevenly.
  const PIECES = [
    "Hello",
    "hello world",
    "world.",
    "你好。",
    "世界",
    "。再见",
    "ΟΔΟΣ",
    "οδος",
    "İstanbul",
    "i\u0307stanbul",
    "  ",
    "A. B.",
    "σ'Α",
    "go go",
    "x。。。。。。。。。。。。",
  ];

  it("merges as mergeTranscript does, and tells each change with both ends", () => {
    const next = seededRandom(5);
    for (let run = 0; run < 100; run++) {
      // A short tail, so that merges meet its edge.
      const running = new RunningTranscript(8);
      let expected = "";
      for (let step = 0; step < 40; step++) {
        const batch = Array.from({ length: 1 + next(2) }, () =>
          next(10) === 0 ? `${expected.toUpperCase()} ${PIECES[next(PIECES.length)]}` : PIECES[next(PIECES.length)],
        );
        const previous = expected;
        for (const text of batch) expected = mergeTranscript(expected, text);
        const change = running.merge(batch);
        expect(running.text).toBe(expected);
        if (expected === previous) {
          expect(change).toBeNull();
          continue;
        }
        const { from, previousEnd, end } = change!;
        expect(change!.previous).toBe(previous);
        expect(change!.text).toBe(expected);
        expect(previous.slice(0, from)).toBe(expected.slice(0, from));
        expect([previousEnd, end]).toEqual([previous.slice(from), expected.slice(from)]);
        // Compared from `from` on, in lower case, they answer as compared whole.
        expect(end.toLowerCase().startsWith(previousEnd.toLowerCase())).toBe(
          expected.toLowerCase().startsWith(previous.toLowerCase()),
        );
      }
    }
  });

  it("lower-cases about as much as each merged text, however long the transcript", () => {
    const running = new RunningTranscript();
    for (let i = 0; i < 2_000; i++) running.merge([`sentence ${i} of a long talk`]);
    let lowerCased = 0;
    const lowerCase = String.prototype.toLowerCase;
    const spy = vi.spyOn(String.prototype, "toLowerCase").mockImplementation(function (this: string) {
      lowerCased += this.length;
      return lowerCase.call(this);
    });
    try {
      running.merge(["and one more"]);
    } finally {
      spy.mockRestore();
    }
    expect(running.text.length).toBeGreaterThan(50_000);
    expect(lowerCased).toBeLessThan(100);
  });
});
