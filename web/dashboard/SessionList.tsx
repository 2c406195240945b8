import { Download, FileText, RefreshCw, Trash2 } from "lucide-react";
import { memo, startTransition, useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../bridge";
import { deleteSession, listSessions, sessionDurationMinutes, type ListedSession, type NoteSession } from "../engine";
import { useAuth } from "../shell/auth";
import { translate as t, useLanguage } from "../shell/i18n";
import { classNames } from "../shell/utils";
import { formatTime } from "./dates";
import { exportFileName, sessionToMarkdown } from "./exportMarkdown";
import { SessionDetail } from "./SessionDetail";
import "./dashboard.css";
import { shownSummaryStatus } from "./sessionRecords";

/** How long the notice after a download stays. */
export const NOTICE_MS = 4_000;
/** How long a first click on delete waits for the second. */
export const ARMED_DELETE_MS = 3_000;
/**
 * Rows of the list's first showing; the others follow at once, in a render
 * that gives way to the page's input, so an account with a thousand
 * sessions shows its newest at once.
 */
export const FIRST_ROWS = 40;

interface RowProps {
  item: ListedSession;
  /** The interface language: rows render again when it changes. */
  language: string;
  armed: boolean;
  onOpen: (docId: string) => void;
  onDownload: (item: ListedSession) => void;
  onDelete: (docId: string) => void;
}

function summaryBadge(session: NoteSession) {
  const status = shownSummaryStatus(session);
  if (status === "processing") return <span className="badge-processing">{t("Summary…")}</span>;
  if (status === "failed") return <span className="badge-failed">{t("Summary failed")}</span>;
  return null;
}

const SessionRow = memo(function SessionRow({ item, armed, onOpen, onDownload, onDelete }: RowProps) {
  const { session, docId } = item;
  return (
    <li className="session-row">
      <button type="button" className="session-row-open" onClick={() => onOpen(docId)}>
        <span className="session-row-title ellipsis">{session.title}</span>
        <span className="session-row-meta">
          {formatTime(session.startedAt, "listStart")}
          {" · "}
          {t("{min}m · {answers} answers", {
            min: sessionDurationMinutes(session),
            answers: session.answers.length,
          })}
          {summaryBadge(session)}
        </span>
      </button>
      <button
        type="button"
        className="icon-button"
        title={t("Download")}
        aria-label={t("Download")}
        onClick={() => onDownload(item)}
      >
        <Download size={15} aria-hidden="true" />
      </button>
      <button
        type="button"
        className={classNames("icon-button", { "delete-armed": armed })}
        title={armed ? t("Click again to delete") : t("Delete")}
        aria-label={armed ? t("Click again to delete") : t("Delete")}
        onClick={() => onDelete(docId)}
      >
        {armed ? t("Sure?") : <Trash2 size={15} aria-hidden="true" />}
      </button>
    </li>
  );
});

/**
 * The saved sessions of the signed-in user, newest first, with the detail of
 * one, export to the Downloads folder and a two-click delete.
 */
export function SessionList() {
  const language = useLanguage();
  const { user } = useAuth();
  const uid = user?.uid ?? null;

  // The list belongs to the account it was read for.
  const [loaded, setLoaded] = useState<{ uid: string; items: ListedSession[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [openId, setOpenId] = useState<string | null>(null);
  const [notice, setNotice] = useState<string | null>(null);
  const [armedId, setArmedId] = useState<string | null>(null);
  const [allRows, setAllRows] = useState(false);

  const alive = useRef(true);
  const latestLoad = useRef(0);
  const armed = useRef<{ docId: string } | null>(null);
  // Documents deleted while the list is shown: a load that was already on its
  // way when a delete completed must not bring them back.
  const deleted = useRef(new Set<string>());
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const later = useCallback((run: () => void, ms: number) => {
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      run();
    }, ms);
    timers.current.add(timer);
  }, []);

  useEffect(() => {
    const living = alive;
    const pending = timers.current;
    living.current = true;
    return () => {
      living.current = false;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const load = useCallback(() => {
    if (!uid) return;
    const mine = ++latestLoad.current;
    setError(null);
    listSessions(uid).then(
      (listed) => {
        // Only the newest load, for the account still signed in, is shown.
        if (mine !== latestLoad.current) return;
        const items = listed.filter(({ docId }) => !deleted.current.has(`${uid}/${docId}`));
        setLoaded({ uid, items });
      },
      (failure: unknown) => {
        if (mine !== latestLoad.current) return;
        setError(errorText(failure, t("Could not load sessions.")));
      },
    );
  }, [uid]);

  useEffect(() => {
    const loads = latestLoad;
    load();
    // A load still on its way when the account changes, or when the list
    // goes, is dropped.
    return () => {
      loads.current += 1;
    };
  }, [load]);

  const setArmed = useCallback((next: { docId: string } | null) => {
    armed.current = next;
    setArmedId(next?.docId ?? null);
  }, []);

  const onDelete = useCallback(
    (docId: string) => {
      if (armed.current?.docId !== docId) {
        const arming = { docId };
        setArmed(arming);
        later(() => {
          if (armed.current === arming) setArmed(null);
        }, ARMED_DELETE_MS);
        return;
      }
      setArmed(null);
      const owner = uid;
      if (!owner) return;
      deleteSession(owner, docId).then(
        () => {
          deleted.current.add(`${owner}/${docId}`);
          if (!alive.current) return;
          setLoaded((was) =>
            was && was.uid === owner ? { uid: owner, items: was.items.filter((item) => item.docId !== docId) } : was,
          );
          setOpenId((open) => (open === docId ? null : open));
        },
        (failure: unknown) => {
          if (alive.current) setError(errorText(failure, t("Delete failed.")));
        },
      );
    },
    [later, setArmed, uid],
  );

  const onDownload = useCallback(
    (item: ListedSession) => {
      invoke<string>("save_to_downloads", {
        filename: exportFileName(item.session),
        content: sessionToMarkdown(item.session),
      }).then(
        (path) => {
          if (!alive.current) return;
          setNotice(t("Saved to {path}", { path: String(path) }));
          // Clears whatever notice shows when it fires.
          later(() => setNotice(null), NOTICE_MS);
        },
        (failure: unknown) => {
          if (!alive.current) return;
          setError(errorText(failure, t("Download failed.")));
        },
      );
    },
    [later],
  );

  const items = loaded && loaded.uid === uid ? loaded.items : null;
  const open = openId !== null && items ? items.find((item) => item.docId === openId) : undefined;
  const rows = items && !allRows ? items.slice(0, FIRST_ROWS) : items;
  const rowsToCome = !open && items !== null && rows !== null && rows.length < items.length;

  useEffect(() => {
    if (rowsToCome) startTransition(() => setAllRows(true));
  }, [rowsToCome]);

  const openSession = useCallback((docId: string) => {
    setOpenId(docId);
    // Back from the detail, the list shows its newest rows first again.
    setAllRows(false);
  }, []);

  if (open) {
    return (
      <SessionDetail
        session={open.session}
        onBack={() => setOpenId(null)}
        onRefresh={load}
        onDownload={() => onDownload(open)}
        onDelete={() => onDelete(open.docId)}
        confirmDelete={armedId === open.docId}
        notice={notice}
      />
    );
  }

  return (
    <div className="session-list no-drag" data-screen="session-list">
      <div className="session-list-head">
        <h2 className="section-caption">{t("Call Sessions")}</h2>
        <button type="button" className="small-button" onClick={load}>
          <RefreshCw size={13} aria-hidden="true" />
          {t("Refresh")}
        </button>
      </div>
      {notice ? (
        <p className="notice-box" role="status">
          {notice}
        </p>
      ) : null}
      {error ? (
        <p className="error-box" role="alert">
          {error}
        </p>
      ) : null}
      {items === null ? (
        <div className="session-list-loading" aria-busy="true">
          <span className="spinner spinner-large" aria-hidden="true" />
        </div>
      ) : items.length === 0 ? (
        <div className="session-list-empty">
          <FileText size={22} aria-hidden="true" />
          <p className="empty-title">{t("No sessions yet")}</p>
          <p className="empty-text">
            {t(
              "End a live session with Save Transcript on and it will appear here, on mobile, and in your web portal.",
            )}
          </p>
        </div>
      ) : (
        <ul className="session-rows">
          {(rows ?? items).map((item) => (
            <SessionRow
              key={item.docId}
              item={item}
              language={language}
              armed={armedId === item.docId}
              onOpen={openSession}
              onDownload={onDownload}
              onDelete={onDelete}
            />
          ))}
        </ul>
      )}
    </div>
  );
}
