// @vitest-environment node
import { expect, it } from "vitest";
import { firstChars, lastChars } from "./text";

it.each([
  // text, max, first, last
  ["abcdef", 4, "abcd", "cdef"],
  ["abc", 4, "abc", "abc"],
  ["ab😀cd", 3, "ab", "cd"],
  ["ab😀cd", 4, "ab😀", "😀cd"],
  ["😀😀", 1, "", ""],
  ["x", 0, "", ""],
])("cuts %j to %i units without halving a pair", (text, max, first, last) => {
  expect(firstChars(text, max)).toBe(first);
  expect(lastChars(text, max)).toBe(last);
});
