// @vitest-environment node
// Small rules of the dashboard: the URL filter and the markup of Markdown
// answers, the account's name on the sign-out button, the order of ticked
// documents, and when unfinished minutes count as failed.
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import type { NoteSession } from "../engine";
import { signedInName, toggleDocId } from "./CreateSessionScreen";
import { MarkdownAnswer, safeUrl } from "../ui";
import { MINUTES_GIVE_UP_MS, shownSummaryStatus } from "./sessionRecords";

describe("the URL filter", () => {
  it.each([
    ["https://example.com/a?b#c", true],
    ["HTTP://EXAMPLE.COM", true],
    ["mailto:ada@example.com", true],
    ["ircs://irc.example/chan", true],
    ["xmpp:ada@example.com", true],
    ["/docs/page", true],
    ["relative/page.md", true],
    ["#section", true],
    ["?q=a:b", true],
    ["page?next=javascript:alert(1)", true],
    ["dir/file:name", true],
    ["javascript:alert(1)", false],
    ["JaVaScRiPt:alert(1)", false],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["vbscript:msgbox", false],
    ["file:///etc/passwd", false],
    ["tel:+123", false],
  ])("%s is kept: %s", (url, kept) => {
    expect(safeUrl(url)).toBe(kept ? url : "");
  });
});

describe("the Markdown view", () => {
  const html = (text: string) => renderToStaticMarkup(createElement(MarkdownAnswer, null, text));

  it("renders an empty text as an empty block", () => {
    expect(html("")).toBe('<div class="answer-md"></div>');
  });

  it("keeps a heading's own classes beside its look: the footnotes' label stays hidden", () => {
    const out = html("A claim.[^1]\n\n[^1]: The source.");
    expect(out).toContain('<p class="md-h md-h2 sr-only" id="footnote-label">Footnotes</p>');
    expect(html("## Overview")).toBe('<div class="answer-md"><p class="md-h md-h2">Overview</p></div>');
  });
});

describe("the name on the sign-out button", () => {
  it.each([
    [{ displayName: "  Ada  ", email: "ada@example.com" }, "Ada"],
    [{ displayName: "   ", email: "ada@example.com" }, "ada@example.com"],
    [{ displayName: null, email: null }, "Signed in"],
    [null, "Signed in"],
  ])("%j shows %s", (user, name) => {
    expect(signedInName(user)).toBe(name);
  });
});

describe("ticked documents", () => {
  it("keep the order of ticking; unticking removes, ticking again moves to the end", () => {
    let chosen: string[] = [];
    chosen = toggleDocId(chosen, "B", true);
    chosen = toggleDocId(chosen, "A", true);
    expect(chosen).toEqual(["B", "A"]);
    chosen = toggleDocId(chosen, "C", true);
    chosen = toggleDocId(chosen, "B", false);
    expect(chosen).toEqual(["A", "C"]);
    chosen = toggleDocId(chosen, "A", true);
    expect(chosen).toEqual(["C", "A"]);
    expect(toggleDocId(chosen, "Z", false)).toEqual(["C", "A"]);
  });
});

describe("the shown state of the minutes", () => {
  const now = Date.parse("2025-06-01T12:00:00.000Z");
  const ago = (ms: number) => new Date(now - ms).toISOString();
  const session = (summaryStatus: NoteSession["summaryStatus"], endedAt: string | null, startedAt = ago(3_600_000)) =>
    ({ summaryStatus, endedAt, startedAt }) as NoteSession;

  it.each([
    ["processing, just ended", session("processing", ago(5_000)), "processing"],
    [
      "processing, ended within the time the minutes may take",
      session("processing", ago(MINUTES_GIVE_UP_MS)),
      "processing",
    ],
    ["processing, ended longer ago than that", session("processing", ago(MINUTES_GIVE_UP_MS + 1)), "failed"],
    ["processing without an end, started long ago", session("processing", null), "failed"],
    ["processing without an end, started just now", session("processing", null, ago(1_000)), "processing"],
    ["processing with times that do not parse", session("processing", "soon", "today"), "processing"],
    ["complete", session("complete", ago(10 * MINUTES_GIVE_UP_MS)), "complete"],
    ["failed", session("failed", ago(1_000)), "failed"],
    ["not started", session("notStarted", null), "notStarted"],
  ])("%s", (_, record, shown) => {
    expect(shownSummaryStatus(record, now)).toBe(shown);
  });
});
