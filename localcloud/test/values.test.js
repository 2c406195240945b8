// Ordering of stored values in ordered queries, where the real service's
// rules differ from JavaScript's own comparisons.
import { test } from "node:test";
import assert from "node:assert/strict";
import { compareValues, valuesEqual } from "../src/firestore/values.js";
import { parseFieldPath } from "../src/firestore/fieldpath.js";

test("values order by type first, then within the type as the database orders them", () => {
  const ascending = [
    { nullValue: null },
    { booleanValue: false },
    { booleanValue: true },
    { doubleValue: "NaN" },
    { integerValue: "-9007199254740993" },
    { doubleValue: -1.5 },
    { integerValue: "2" },
    { doubleValue: 2.5 },
    { integerValue: "9007199254740993" },
    { timestampValue: "2025-01-01T00:00:00.000001Z" },
    { timestampValue: "2025-01-01T00:00:00.1Z" },
    { stringValue: "" },
    { stringValue: "Z" },
    { stringValue: "a" },
    { stringValue: "\uFFFF" },
    { stringValue: "😀" }, // after U+FFFF in UTF-8 byte order, before it in UTF-16
    { arrayValue: { values: [{ integerValue: "1" }] } },
    { arrayValue: { values: [{ integerValue: "1" }, { integerValue: "0" }] } },
    { mapValue: { fields: {} } },
  ];
  for (let i = 0; i < ascending.length; i += 1) {
    for (let j = 0; j < ascending.length; j += 1) {
      const expected = Math.sign(i - j);
      assert.equal(
        Math.sign(compareValues(ascending[i], ascending[j])),
        expected,
        `${JSON.stringify(ascending[i])} vs ${JSON.stringify(ascending[j])}`,
      );
    }
  }
  assert.ok(valuesEqual({ integerValue: "1" }, { doubleValue: 1 }), "array union treats 1 and 1.0 as the same element");
});

test("field paths split on dots outside backticks", () => {
  const cases = [
    ["a", ["a"]],
    ["a.b.c", ["a", "b", "c"]],
    ["`a.b`.c", ["a.b", "c"]],
    ["`we\\`ird`", ["we`ird"]],
  ];
  for (const [text, segments] of cases) assert.deepEqual(parseFieldPath(text), segments, text);
  for (const bad of ["", "a..b", "a.", "`open"]) assert.throws(() => parseFieldPath(bad), bad);
});
