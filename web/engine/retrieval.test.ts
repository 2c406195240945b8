// @vitest-environment node
import { describe, expect, it } from "vitest";
import { extractLatestQuestion, isQuestion } from "./detection";
import type { DocChunk } from "./records";
import { formatDocsText, prepareChunks, prepareChunksInSlices, queryWords, rankChunks } from "./retrieval";

describe("question detection", () => {
  it.each([
    ["Hello there. What is a closure? I use it daily.", "What is a closure? I use it daily."],
    ["Okay. Fine. Thanks.", "Fine. Thanks."],
    ["Why?", "Why?"],
    ["  \n ", ""],
    ["We talked. However, I disagree.", "However, I disagree."],
    ["Intro. Is 2+2 four？ Yes it is.", "Is 2+2 four？ Yes it is."],
    ["First part！ second part？third part", "First part！ second part？third part"],
    ["Done. Do you know Rust?\nSure.", "Do you know Rust? Sure."],
  ])("%j gives %j", (transcript, expected) => {
    expect(extractLatestQuestion(transcript)).toBe(expected);
  });

  it("keeps the last 600 characters of a long question and 400 of a fallback", () => {
    expect(extractLatestQuestion(`what ${"x".repeat(995)}`)).toBe("x".repeat(600));
    expect(extractLatestQuestion(`Note. ${"y".repeat(500)}.`)).toBe(`${"y".repeat(399)}.`);
  });

  it("never cuts a surrogate pair in half", () => {
    // The 600th unit from the end is the second half of a pair.
    const question = `what ${"😀".repeat(400)}x`;
    expect(extractLatestQuestion(question)).toBe(`${"😀".repeat(299)}x`);
  });

  it("counts sentences of 8 characters or more with a mark or an opening", () => {
    expect(isQuestion("Whole grain")).toBe(true);
    expect(isQuestion("  why not  ")).toBe(false);
    expect(isQuestion("why not then")).toBe(true);
    expect(isQuestion("Really now?")).toBe(true);
    expect(isQuestion("Really now？")).toBe(false);
    expect(isQuestion("Tell me more")).toBe(true);
  });
});

const chunk = (id: string, docTitle: string, text: string): DocChunk => ({ id, docId: docTitle, docTitle, text });

describe("document retrieval", () => {
  const chunks = [
    chunk("a", "Cooking", "Nothing relevant here."),
    chunk("b", "Infra", "We run Kubernetes in production."),
    chunk("c", "Kubernetes notes", "Kubernetes schedules pods."),
    chunk("d", "Infra", "KUBERNETES upgrades happen monthly."),
    chunk("e", "Misc", "whatever comes"),
  ];

  it("scores 3 per word in the title and 1 in the text, as substrings", () => {
    expect(queryWords("What is Kubernetes?")).toEqual(["what", "kubernetes"]);
    expect(rankChunks(chunks, "What is Kubernetes?", 5).map((c) => c.id)).toEqual(["c", "b", "d", "e"]);
  });

  it("returns at most k, ties in load order, nothing for a blank question or no chunks", () => {
    expect(rankChunks(chunks, "kubernetes").map((c) => c.id)).toEqual(["c", "b"]);
    expect(rankChunks(chunks, "relevant kubernetes production", 2).map((c) => c.id)).toEqual(["c", "b"]);
    expect(rankChunks(chunks, "   ")).toEqual([]);
    expect(rankChunks(chunks, "is a of")).toEqual([]);
    expect(rankChunks([], "kubernetes")).toEqual([]);
  });

  it("splits query words at the listed marks and never matches across chunks", () => {
    expect(queryWords(`"pods"/(sched)-[ules]{x} a\\b 'yes';no:way,ok.fine!really?`)).toEqual([
      "pods",
      "sched",
      "ules",
      "yes",
      "way",
      "fine",
      "really",
    ]);
    const split = [chunk("x", "T", "ends with pro"), chunk("y", "T", "duction starts here")];
    expect(rankChunks(split, "production")).toEqual([]);
  });

  it("ranks prepared chunks exactly as a plain scan does", async () => {
    const words = ["alpha", "beta", "gamma", "delta", "kube", "kubernetes", "pod", "über", "ÉCOLE", "naïve"];
    let seed = 7;
    const pick = () => words[(seed = (seed * 48271) % 2147483647) % words.length];
    const many = Array.from({ length: 300 }, (_, i) =>
      chunk(`c${i}`, `${pick()} doc ${i % 4}`, Array.from({ length: 6 }, pick).join(i % 3 ? " " : "-")),
    );
    const prepared = prepareChunks(many);
    let pauses = 0;
    const sliced = await prepareChunksInSlices(many, async () => void (pauses += 1), 64);
    expect(pauses).toBe(4);
    expect(sliced).toEqual(prepared);
    // Each question with its words, as the plain scan looks for them.
    for (const [question, queried] of [
      ["kube pod?", ["kube", "pod"]],
      ["Über école", ["über", "école"]],
      ["gamma-delta naïve", ["gamma", "delta", "naïve"]],
      ["what about alpha beta kubernetes", ["what", "about", "alpha", "beta", "kubernetes"]],
    ] as const) {
      const naive = many
        .map((c, i) => {
          const title = c.docTitle.toLowerCase();
          const text = c.text.toLowerCase();
          const score = queried.reduce((s, w) => s + (title.includes(w) ? 3 : 0) + (text.includes(w) ? 1 : 0), 0);
          return { c, i, score };
        })
        .filter((r) => r.score > 0)
        .sort((x, y) => y.score - x.score || x.i - y.i)
        .slice(0, 7)
        .map((r) => r.c.id);
      expect(rankChunks(prepared, question, 7).map((c) => c.id)).toEqual(naive);
      expect(rankChunks(many, question, 7).map((c) => c.id)).toEqual(naive);
    }
  });

  it("formats chunks as titled blocks joined by an empty line", () => {
    expect(formatDocsText([chunks[1], chunks[2]])).toBe(
      "[Infra]\nWe run Kubernetes in production.\n\n[Kubernetes notes]\nKubernetes schedules pods.",
    );
    expect(formatDocsText([])).toBe("");
  });
});
