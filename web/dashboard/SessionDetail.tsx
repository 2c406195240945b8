import { ArrowLeft, Download, RefreshCw, Sparkle, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import { sessionDurationMinutes, transcriptToText, type NoteSession } from "../engine";
import { translate as t, useLanguage } from "../shell/i18n";
import { classNames } from "../shell/utils";
import { MarkdownAnswer } from "../ui";
import { formatTime } from "./dates";
import { answerMeta, shownSummaryStatus } from "./sessionRecords";

export function DetailSection({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <section className="detail-section">
      <h3 className="detail-section-title">
        <Sparkle size={11} aria-hidden="true" className="detail-sparkle" />
        {title}
      </h3>
      <div className="detail-section-body">{children}</div>
    </section>
  );
}

export interface SessionDetailProps {
  /** A record as `readSessionRecord` reads it. */
  session: NoteSession;
  onBack: () => void;
  onRefresh: () => void;
  onDownload: () => void;
  onDelete: () => void;
  /** Delete is armed for this session: the next click deletes. */
  confirmDelete: boolean;
  notice: string | null;
}

function Minutes({ session }: { session: NoteSession }) {
  const status = shownSummaryStatus(session);
  if (status === "processing") {
    return (
      <p className="detail-preparing">
        <span className="spinner" aria-hidden="true" />
        {t("Preparing summary…")}
      </p>
    );
  }
  if (session.summary && session.summary.trim() !== "") return <MarkdownAnswer>{session.summary}</MarkdownAnswer>;
  if (status === "failed") {
    return <p className="detail-failed">{t("Summary generation failed. The transcript below is still saved.")}</p>;
  }
  return <p className="detail-dim">{t("No summary was generated for this session.")}</p>;
}

/** One saved session: its minutes, answers and transcript. */
export function SessionDetail({
  session,
  onBack,
  onRefresh,
  onDownload,
  onDelete,
  confirmDelete,
  notice,
}: SessionDetailProps) {
  useLanguage();
  const transcript = transcriptToText(session);
  return (
    <div className="session-detail no-drag" data-screen="session-detail">
      <div className="detail-bar">
        <button type="button" className="link-button" onClick={onBack}>
          <ArrowLeft size={14} aria-hidden="true" />
          {t("Sessions")}
        </button>
        <div className="detail-actions">
          {shownSummaryStatus(session) === "processing" ? (
            <button type="button" className="small-button" onClick={onRefresh}>
              <RefreshCw size={13} aria-hidden="true" />
              {t("Refresh")}
            </button>
          ) : null}
          <button type="button" className="small-button" onClick={onDownload}>
            <Download size={13} aria-hidden="true" />
            {t("Download")}
          </button>
          <button
            type="button"
            className={classNames("small-button", { "delete-armed": confirmDelete })}
            onClick={onDelete}
          >
            {confirmDelete ? null : <Trash2 size={13} aria-hidden="true" />}
            {confirmDelete ? t("Sure?") : t("Delete")}
          </button>
        </div>
      </div>
      <div className="detail-body">
        {notice ? (
          <p className="notice-box" role="status">
            {notice}
          </p>
        ) : null}
        <h2 className="detail-title">{session.title}</h2>
        <p className="detail-meta">
          {formatTime(session.startedAt, "longDate")}
          {" · "}
          {t("{min}m · {lines} lines · {answers} answers", {
            min: sessionDurationMinutes(session),
            lines: session.segments.length,
            answers: session.answers.length,
          })}
        </p>
        <DetailSection title={t("Minutes of meeting")}>
          <Minutes session={session} />
        </DetailSection>
        {session.answers.length > 0 ? (
          <DetailSection title={t("Answers given")}>
            <ol className="detail-answers">
              {session.answers.map((answer, index) => (
                <li key={index} className="detail-answer">
                  <p className="detail-question">
                    {t("Q:")} <strong>{answer.question}</strong>
                  </p>
                  <MarkdownAnswer>{answer.answer}</MarkdownAnswer>
                  <p className="detail-answer-meta">{answerMeta(answer)}</p>
                </li>
              ))}
            </ol>
          </DetailSection>
        ) : null}
        <DetailSection title={t("Full transcript")}>
          <p className="detail-transcript">{transcript || t("(empty)")}</p>
        </DetailSection>
      </div>
    </div>
  );
}
