// @vitest-environment node
// The export's file name and text, with the locale and time zone pinned.
import { describe, expect, it } from "vitest";
import type { NoteSession, SavedAnswer } from "../engine";
import { exportFileName, sessionToMarkdown } from "./exportMarkdown";

const US = { locale: "en-US", timeZone: "UTC" };

function answer(question: string, text: string, latencyMs: number, provider = "openai"): SavedAnswer {
  return {
    id: question,
    question,
    answer: text,
    provider,
    latencyMs,
    timestamp: "2024-05-01T09:35:00.000Z",
    sources: [],
  };
}

function record(overrides: Partial<NoteSession> = {}): NoteSession {
  return {
    id: "s1",
    title: "Q4 planning: sales & ops",
    startedAt: "2024-05-01T09:30:00.000Z",
    description: "",
    selectedDocIds: [],
    endedAt: "2024-05-01T10:12:00.000Z",
    segments: [],
    answers: [],
    summary: null,
    summaryStatus: "complete",
    audioPath: null,
    ...overrides,
  };
}

describe("exportFileName", () => {
  it.each([
    ["Q4 planning: sales & ops", "Q4_planning_sales_ops_summary.md"],
    ["— Intro —", "_Intro__summary.md"],
    ["  padded   title  ", "padded_title_summary.md"],
    ["keep_under-scores", "keep_under-scores_summary.md"],
    ["Entrevista técnica", "Entrevista_tcnica_summary.md"],
    ["面试 — 准备", "__summary.md"],
    ["日本語", "session_summary.md"],
    ["", "session_summary.md"],
    ["   ", "session_summary.md"],
    ["a".repeat(59) + " bcd", "a".repeat(59) + "__summary.md"],
    ["x".repeat(70), "x".repeat(60) + "_summary.md"],
  ])("%j gives %j", (title, name) => {
    expect(exportFileName({ title })).toBe(name);
  });
});

describe("sessionToMarkdown", () => {
  it("writes every block of a full session, in English, ending in one line feed", () => {
    const text = sessionToMarkdown(
      record({
        description: "  Targets and partners.  ",
        summary: "\n## Meeting overview\nAll agreed.\n",
        answers: [
          answer("What is a pod?", "A group of containers.\n\n- shared network", 812),
          answer("Why?", "Because.", 95, "gemini"),
        ],
        segments: [
          { id: "1", text: "What is a pod?", role: "them", timestamp: "", isFinal: true },
          { id: "2", text: "not final", role: "them", timestamp: "", isFinal: false },
          { id: "3", text: "Let me think.", role: "you", timestamp: "", isFinal: true },
        ],
      }),
      US,
    );
    expect(text).toBe(
      [
        "# Q4 planning: sales & ops",
        "",
        "May 1, 2024 - 09:30 AM | 42m | 2 answers",
        "",
        "## Session description",
        "",
        "Targets and partners.",
        "",
        "## Minutes of meeting",
        "",
        "## Meeting overview\nAll agreed.",
        "",
        "## Answers given",
        "",
        "**Q:** What is a pod?",
        "",
        "A group of containers.\n\n- shared network",
        "",
        "_812 ms · openai_",
        "",
        "**Q:** Why?",
        "",
        "Because.",
        "",
        "_95 ms · gemini_",
        "",
        "## Full transcript",
        "",
        "Them: What is a pod?\nYou: Let me think.",
        "",
      ].join("\n"),
    );
  });

  it("leaves out what the session lacks: no description, no answers, no summary, no final segment", () => {
    for (const status of ["complete", "processing", "failed"] as const) {
      const text = sessionToMarkdown(record({ title: "Standup", summary: "   ", summaryStatus: status }), US);
      expect(text).toBe(
        "# Standup\n\nMay 1, 2024 - 09:30 AM | 42m | 0 answers\n\n" +
          "## Minutes of meeting\n\nNo summary was generated for this session.\n\n" +
          "## Full transcript\n\n(empty)\n",
      );
    }
  });

  it("counts in the same words whatever the number, and follows the system's locale for dates", () => {
    const one = record({ answers: [answer("Q", "A", 1)] });
    expect(sessionToMarkdown(one, US).split("\n")[2]).toBe("May 1, 2024 - 09:30 AM | 42m | 1 answers");
    expect(sessionToMarkdown(one, { locale: "de-DE", timeZone: "Europe/Berlin" }).split("\n")[2]).toBe(
      "1. Mai 2024 - 11:30 | 42m | 1 answers",
    );
  });

  it("an unfinished session counts its length up to now", () => {
    const now = Date.parse("2024-05-01T09:40:29.000Z");
    const text = sessionToMarkdown(record({ endedAt: null }), US, now);
    expect(text.split("\n")[2]).toBe("May 1, 2024 - 09:30 AM | 10m | 0 answers");
  });

  it("exports a record written by another client with missing or wrongly typed fields", () => {
    const foreign = {
      id: "x",
      title: 42,
      startedAt: { seconds: Date.parse("2024-05-01T09:30:00.000Z") / 1000, nanoseconds: 0 },
      endedAt: "not a time",
      summary: { text: "?" },
      answers: [{ question: "Only a question" }, "junk", { answer: "Only an answer", latencyMs: "1500", provider: 7 }],
      segments: [{ isFinal: true }, { text: "Hello", isFinal: true, role: null }, null],
    } as unknown as NoteSession;
    expect(sessionToMarkdown(foreign, US)).toBe(
      [
        "# 42",
        "",
        "May 1, 2024 - 09:30 AM | 0m | 2 answers",
        "",
        "## Minutes of meeting",
        "",
        "No summary was generated for this session.",
        "",
        "## Answers given",
        "",
        "**Q:** Only a question",
        "",
        "",
        "",
        "**Q:** ",
        "",
        "Only an answer",
        "",
        "_1500 ms · 7_",
        "",
        "## Full transcript",
        "",
        "Them: \nThem: Hello",
        "",
      ].join("\n"),
    );
  });

  it("a start that does not parse leaves the date blank instead of failing", () => {
    const text = sessionToMarkdown(record({ startedAt: "yesterday", endedAt: null }), US);
    expect(text.split("\n")[2]).toBe(" -  | 0m | 0 answers");
  });
});
