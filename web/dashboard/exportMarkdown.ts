/**
 * A saved session as a Markdown file for the Downloads folder. The file is
 * always in English, whatever the interface language; only its dates follow
 * the system's locale.
 */
import { readSessionRecord, sessionDurationMinutes, transcriptToText, type NoteSession } from "../engine";
import { formatTime, type DateSettings } from "./dates";
import { answerMeta } from "./sessionRecords";

const NO_SUMMARY = "No summary was generated for this session.";

/** The export's file name: the title reduced to letters, digits, "_" and "-", then "_summary.md". */
export function exportFileName(session: Pick<NoteSession, "title">): string {
  const title = typeof session.title === "string" ? session.title : String(session.title ?? "");
  const stem = title
    .trim()
    .replace(/[^A-Za-z0-9 _-]/g, "")
    .replace(/ +/g, "_")
    .slice(0, 60);
  return `${stem || "session"}_summary.md`;
}

/** "May 1, 2024 - 09:30 AM | 42m | 3 answers" in the given locale. */
export function exportHeaderLine(session: NoteSession, dates: DateSettings = {}, now = Date.now()): string {
  const date = formatTime(session.startedAt, "longDate", dates);
  const clock = formatTime(session.startedAt, "clock", dates);
  return `${date} - ${clock} | ${sessionDurationMinutes(session, now)}m | ${session.answers.length} answers`;
}

/** The session as Markdown: title, header line, description, minutes, answers, transcript. */
export function sessionToMarkdown(record: NoteSession, dates: DateSettings = {}, now = Date.now()): string {
  // Whoever wrote the record, every field is read as its type.
  const session = readSessionRecord(record);
  const lines = [`# ${session.title}`, "", exportHeaderLine(session, dates, now), ""];
  const description = session.description.trim();
  if (description) lines.push("## Session description", "", description, "");
  const summary = session.summary?.trim();
  lines.push("## Minutes of meeting", "", summary || NO_SUMMARY, "");
  if (session.answers.length > 0) {
    lines.push("## Answers given", "");
    for (const answer of session.answers) {
      lines.push(`**Q:** ${answer.question}`, "", answer.answer, "");
      const meta = answerMeta(answer);
      if (meta) lines.push(`_${meta}_`, "");
    }
  }
  lines.push("## Full transcript", "", transcriptToText(session) || "(empty)", "");
  return lines.join("\n");
}
