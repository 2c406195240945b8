// @vitest-environment node
import { describe, expect, it } from "vitest";
import {
  readSessionRecord,
  sessionDurationMinutes,
  speakerLabel,
  transcriptToText,
  type TranscriptSegment,
} from "./records";

const segment = (text: string, role: string | undefined, isFinal = true): TranscriptSegment =>
  ({ id: text, text, role, timestamp: "2025-01-01T00:00:00.000Z", isFinal }) as TranscriptSegment;

describe("transcript text", () => {
  it("labels final segments by role and skips the others", () => {
    const segments = [
      segment("hello", "you"),
      segment("draft", "them", false),
      segment("beep", "system"),
      segment("hi", "them"),
      segment("who", "moderator"),
      segment("none", undefined),
    ];
    expect(transcriptToText({ segments })).toBe("You: hello\nSystem: beep\nThem: hi\nThem: who\nThem: none");
  });

  it("is empty without final segments", () => {
    expect(transcriptToText({ segments: [] })).toBe("");
    expect(transcriptToText({ segments: [segment("x", "you", false)] })).toBe("");
    expect(speakerLabel(null)).toBe("Them");
  });
});

describe("session duration", () => {
  const start = "2025-01-01T10:00:00.000Z";
  const after = (seconds: number) => new Date(Date.parse(start) + seconds * 1000).toISOString();
  it.each([
    [29, 0],
    [30, 1],
    [89, 1],
    [90, 2],
    [-120, 0],
  ])("%i s gives %i minutes", (seconds, minutes) => {
    expect(sessionDurationMinutes({ startedAt: start, endedAt: after(seconds) })).toBe(minutes);
  });

  it("counts an unfinished session up to now, and an unparsable start as 0", () => {
    expect(sessionDurationMinutes({ startedAt: start, endedAt: null }, Date.parse(after(600)))).toBe(10);
    expect(sessionDurationMinutes({ startedAt: start, endedAt: "" }, Date.parse(after(60)))).toBe(1);
    expect(sessionDurationMinutes({ startedAt: "yesterday", endedAt: after(60) })).toBe(0);
  });
});

describe("reading a stored session record", () => {
  const at = "2025-01-01T10:00:00.000Z";
  const ms = Date.parse(at);

  it.each([
    ["a missing title", {}, { title: "Session" }],
    ["a null title", { title: null }, { title: "Session" }],
    ["an empty title", { title: "" }, { title: "" }],
    ["a numeric title", { title: 42 }, { title: "42" }],
    ["an object as title", { title: { text: "x" } }, { title: "Session" }],
    ["no id", {}, { id: "doc-1" }],
    ["its own id", { id: "own" }, { id: "own" }],
    ["a null start", { startedAt: null }, { startedAt: "1970-01-01T00:00:00.000Z" }],
    ["a database timestamp", { startedAt: { toMillis: () => ms } }, { startedAt: at }],
    ["a timestamp as seconds", { startedAt: { seconds: ms / 1000, nanoseconds: 0 } }, { startedAt: at }],
    ["an end that is no time", { endedAt: { what: 1 } }, { endedAt: null }],
    ["an unknown status", { summaryStatus: "done" }, { summaryStatus: "notStarted" }],
    ["a summary that is no text", { summary: 7 }, { summary: null }],
  ])("%s", (_, stored, read) => {
    expect(readSessionRecord({ startedAt: at, ...stored }, "doc-1")).toMatchObject(read);
  });

  it("gives every element its fields, drops what is no element, and reads its own result unchanged", () => {
    const record = readSessionRecord(
      {
        selectedDocIds: ["a", 3, "b"],
        segments: [
          { isFinal: true },
          "junk",
          null,
          { text: "Hi", role: "you", isFinal: true, timestamp: { toMillis: () => ms } },
        ],
        answers: [
          { question: "Q", latencyMs: "812" },
          { answer: "A", latencyMs: "soon", provider: 7 },
        ],
      },
      "doc-1",
    );
    expect(record.selectedDocIds).toEqual(["a", "b"]);
    expect(record.segments).toEqual([
      { id: "", text: "", role: "", timestamp: "", isFinal: true },
      { id: "", text: "Hi", role: "you", timestamp: at, isFinal: true },
    ]);
    expect(record.answers.map((a) => [a.question, a.answer, a.provider, a.latencyMs])).toEqual([
      ["Q", "", "", 812],
      ["", "A", "7", Number.NaN],
    ]);
    expect(readSessionRecord(record)).toEqual(record);
  });
});
