// @vitest-environment node
import { describe, expect, it } from "vitest";
import { sessionDurationMinutes, speakerLabel, transcriptToText, type TranscriptSegment } from "./records";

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
