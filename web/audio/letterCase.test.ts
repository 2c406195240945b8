import { describe, expect, it } from "vitest";
import { seededRandom } from "../test/seededRandom";
import { commonPrefixLength, lowerCaseEnd, startsWithIgnoringCase, withoutTrailingStops } from "./letterCase";

// Characters whose lower case is not one unit for one unit, or depends on
// their neighbours: "İ" lower-cases to two units, a capital sigma to a final
// or a plain sigma, apostrophes and combining marks are skipped in that
// choice, and "𐐀" is a surrogate pair with a lower case of its own.
const TRICKY = ["a", "B", " ", "İ", "i\u0307", "Σ", "σ", "ς", "'", "\u0301", "𐐀", "𐐨", ".", "。", "Ω"];

function randomTexts(seed: number, count: number): string[] {
  const next = seededRandom(seed);
  return Array.from({ length: count }, () =>
    Array.from({ length: next(12) }, () => TRICKY[next(TRICKY.length)]).join(""),
  );
}

describe("startsWithIgnoringCase", () => {
  it.each([
    ["Hello World", "hello", true],
    ["hello", "Hello World", false],
    ["HELLO there", "hello there", true],
    ["HELLO thee", "hello there", false],
    ["", "", true],
    ["x", "", true],
    ["İstanbul", "i\u0307stan", true],
    // A capital sigma that ends the prefix is final there, and not once a letter follows it.
    ["ΟΔΟΣΑ", "ΟΔΟΣ", false],
    ["ΟΔΟΣ'Α", "ΟΔΟΣ", false],
    ["ΟΔΟΣ Α", "ΟΔΟΣ", true],
    ["𐐀𐐀x", "𐐨𐐀", true],
  ])("%j begins with %j: %s", (text, prefix, expected) => {
    expect(startsWithIgnoringCase(text, prefix)).toBe(expected);
  });

  it("answers as lower-casing both whole does, for texts made of the characters that lower-case unevenly", () => {
    const texts = randomTexts(7, 400);
    for (const prefix of texts.slice(0, 40)) {
      for (const rest of texts) {
        for (const text of [prefix + rest, rest + prefix, rest]) {
          const expected = text.toLowerCase().startsWith(prefix.toLowerCase());
          expect(startsWithIgnoringCase(text, prefix), JSON.stringify([text, prefix])).toBe(expected);
        }
      }
    }
  });
});

describe("lowerCaseEnd", () => {
  it("is an end of the whole text lower-cased, at least as long as asked, for texts that lower-case unevenly", () => {
    for (const text of randomTexts(11, 2_000)) {
      const whole = text.toLowerCase();
      for (let length = 0; length <= text.length + 1; length++) {
        const end = lowerCaseEnd(text, length);
        expect(
          whole.endsWith(end) && end.length >= Math.min(length, whole.length),
          JSON.stringify([text, length]),
        ).toBe(true);
      }
    }
  });

  it("lower-cases about as much as asked of a long text", () => {
    const text = `${"Word ".repeat(100_000)}The End`;
    expect(lowerCaseEnd(text, 7)).toBe("the end");
  });
});

describe("commonPrefixLength", () => {
  const long = "a".repeat(1000);
  it.each([
    ["the same", "abc", "abc", 3],
    ["differing in the middle", "abcdef", "abcxyz", 3],
    ["one the start of the other", "abc", "abcdef", 3],
    ["differing at once", "xbc", "abc", 0],
    ["one empty", "", "abc", 0],
    ["long, differing at the end", `${long}b`, `${long}c`, 1000],
    ["long, differing near the start", `${long}b`, `a${"c".repeat(1000)}`, 1],
  ])("%s", (_name, a, b, length) => {
    expect(commonPrefixLength(a, b)).toBe(length);
    expect(commonPrefixLength(b, a)).toBe(length);
  });
});

describe("withoutTrailingStops", () => {
  it.each([
    ["Hello.", "Hello"],
    ["你好。。", "你好"],
    ["Hello.。.", "Hello"],
    ["Hello", "Hello"],
    ["...", ""],
    ["Hello. ", "Hello. "],
  ])("%j → %j", (text, expected) => {
    expect(withoutTrailingStops(text)).toBe(expected);
  });
});
