/**
 * The session journal: the newest unsaved record of each session, kept in
 * the page's local storage under its account, so that a program that ends
 * without a word (quit, killed, a crash) loses none of it.
 *
 * A record is stored in pieces, and a write puts only the pieces that
 * changed since the last write of that session: a live transcript grows at
 * its end, so a change costs its last page of text, not the whole record
 * (a 2-hour transcript is about half a megabyte). Keys, under
 * `JOURNAL_PREFIX` + uid:
 *
 *   ""                 the ids of the sessions kept (JSON list)
 *   "/<id>"            the head: the record without segments and answers,
 *                      their counts, and whether the database holds it
 *   "/<id>/a<i>"       answer i (JSON)
 *   "/<id>/s<i>"       segment i without its text, and its page count (JSON)
 *   "/<id>/s<i>/<p>"   page p of segment i's text (`PAGE_CHARS` characters)
 *
 * The head is written last: a reader takes only the pieces it counts.
 * Entries of the earlier one-value format (`LEGACY_JOURNAL_PREFIX`) are
 * still read, and removed with their session.
 *
 * A write that storage refuses (full, or unavailable) removes the whole
 * entry of that session, so no older record stays behind, and is reported
 * once per page; that session's journal then waits for its next save.
 */
import type { NoteSession, SavedAnswer, TranscriptSegment } from "./records";

/** The page's local storage, or anything with its three calls. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface JournalDeps {
  storage: KeyValueStore | null;
  warn(...data: unknown[]): void;
  trackException(error: unknown): void;
}

export const JOURNAL_PREFIX = "quorix_session_journal_v2:";
/** The earlier format: every record of an account in one JSON value. */
export const LEGACY_JOURNAL_PREFIX = "quorix_unsaved_sessions_v1:";
/** Characters of one page of segment text. */
export const PAGE_CHARS = 1_024;

type Head = Omit<NoteSession, "segments" | "answers"> & {
  segmentCount: number;
  answerCount: number;
  accepted: boolean;
};

interface StoredSegment {
  id: string;
  role: string;
  timestamp: string;
  isFinal: boolean;
  text: string;
  pages: number;
}

/** What one session's entry holds in storage, as last written by this page. */
interface Stored {
  head: string | null;
  accepted: boolean;
  answerIds: string[];
  segments: StoredSegment[];
}

/** The JSON object stored under `key`; empty when there is none, or something else. */
export function readObject<T = unknown>(storage: KeyValueStore | null, key: string): Record<string, T> {
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(key) ?? "null");
    return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, T>) : {};
  } catch {
    return {};
  }
}

function pageCount(text: string): number {
  return Math.max(1, Math.ceil(text.length / PAGE_CHARS));
}

function isRecord(value: unknown): value is NoteSession {
  const r = value as NoteSession | null;
  return (
    !!r &&
    typeof r === "object" &&
    typeof r.id === "string" &&
    r.id !== "" &&
    Array.isArray(r.segments) &&
    Array.isArray(r.answers)
  );
}

export class Journal {
  private reported = false;
  /** What this page last wrote of each entry, by `uid/id`; absent: not known (or not kept). */
  private readonly stored = new Map<string, Stored>();
  /** Entries whose last write failed: only the next save tries again. */
  private readonly broken = new Set<string>();

  constructor(private readonly deps: JournalDeps) {}

  private key(uid: string, id?: string, piece?: string): string {
    let key = JOURNAL_PREFIX + uid;
    if (id !== undefined) key += `/${id}`;
    if (piece !== undefined) key += `/${piece}`;
    return key;
  }

  private ids(uid: string): string[] {
    try {
      const parsed: unknown = JSON.parse(this.deps.storage?.getItem(this.key(uid)) ?? "[]");
      return Array.isArray(parsed) ? parsed.filter((id): id is string => typeof id === "string") : [];
    } catch {
      return [];
    }
  }

  private setIds(uid: string, ids: string[]): void {
    const storage = this.deps.storage!;
    if (ids.length === 0) storage.removeItem(this.key(uid));
    else storage.setItem(this.key(uid), JSON.stringify(ids));
  }

  private legacy(uid: string): Record<string, unknown> {
    return readObject(this.deps.storage, LEGACY_JOURNAL_PREFIX + uid);
  }

  private report(error: unknown): void {
    if (this.reported) return;
    this.reported = true;
    this.deps.warn("session journal unavailable", error);
    this.deps.trackException(error);
  }

  /**
   * Keeps `record` as the newest of its session: writes what changed since
   * this page's last write. `retry`: also when the last write failed. False
   * when it could not be kept (the session then has no entry).
   */
  write(uid: string, record: NoteSession, retry = false): boolean {
    const storage = this.deps.storage;
    if (!storage) return false;
    const name = `${uid}/${record.id}`;
    if (this.broken.has(name) && !retry) return false;
    try {
      let stored = this.stored.get(name);
      if (!stored) {
        this.removeStored(uid, record.id);
        stored = { head: null, accepted: false, answerIds: [], segments: [] };
        this.stored.set(name, stored);
        const ids = this.ids(uid);
        if (!ids.includes(record.id)) this.setIds(uid, [...ids, record.id]);
      }
      this.writeAnswers(uid, record.id, record.answers, stored);
      this.writeSegments(uid, record.id, record.segments, stored);
      this.writeHead(uid, record, stored, false);
      this.broken.delete(name);
      return true;
    } catch (error) {
      this.report(error);
      try {
        this.remove(uid, record.id);
      } catch {
        /* storage refuses even removals: nothing more to do */
      }
      this.broken.add(name);
      return false;
    }
  }

  private writeAnswers(uid: string, id: string, answers: readonly SavedAnswer[], stored: Stored): void {
    const storage = this.deps.storage!;
    for (let i = 0; i < answers.length; i++) {
      if (stored.answerIds[i] === answers[i].id) continue;
      storage.setItem(this.key(uid, id, `a${i}`), JSON.stringify(answers[i]));
      stored.answerIds[i] = answers[i].id;
    }
    for (let i = answers.length; i < stored.answerIds.length; i++) storage.removeItem(this.key(uid, id, `a${i}`));
    stored.answerIds.length = answers.length;
  }

  private writeSegments(uid: string, id: string, segments: readonly TranscriptSegment[], stored: Stored): void {
    const storage = this.deps.storage!;
    for (let i = 0; i < segments.length; i++) {
      const segment = segments[i];
      const text = typeof segment.text === "string" ? segment.text : "";
      const was = stored.segments[i];
      const sameMeta =
        was &&
        was.id === segment.id &&
        was.role === segment.role &&
        was.timestamp === segment.timestamp &&
        was.isFinal === segment.isFinal;
      if (sameMeta && was.text === text) continue;
      // Text grows at its end: the pages before the old end stay as they are.
      let first = 0;
      if (was && text.startsWith(was.text)) first = Math.floor(was.text.length / PAGE_CHARS);
      const pages = pageCount(text);
      for (let p = first; p < pages; p++) {
        storage.setItem(this.key(uid, id, `s${i}/${p}`), text.slice(p * PAGE_CHARS, (p + 1) * PAGE_CHARS));
      }
      for (let p = pages; p < (was?.pages ?? 0); p++) storage.removeItem(this.key(uid, id, `s${i}/${p}`));
      const meta = {
        id: segment.id,
        role: segment.role,
        timestamp: segment.timestamp,
        isFinal: segment.isFinal,
        pages,
      };
      if (!sameMeta || was.pages !== pages) storage.setItem(this.key(uid, id, `s${i}`), JSON.stringify(meta));
      stored.segments[i] = { ...meta, text };
    }
    for (let i = segments.length; i < stored.segments.length; i++)
      this.removeSegment(uid, id, i, stored.segments[i].pages);
    stored.segments.length = segments.length;
  }

  private writeHead(uid: string, record: NoteSession, stored: Stored, accepted: boolean): void {
    const head: Head = {
      id: record.id,
      title: record.title,
      startedAt: record.startedAt,
      description: record.description,
      selectedDocIds: record.selectedDocIds,
      endedAt: record.endedAt,
      summary: record.summary,
      summaryStatus: record.summaryStatus,
      audioPath: record.audioPath,
      segmentCount: stored.segments.length,
      answerCount: stored.answerIds.length,
      accepted,
    };
    const text = JSON.stringify(head);
    if (text === stored.head) return;
    this.deps.storage!.setItem(this.key(uid, record.id), text);
    stored.head = text;
    stored.accepted = accepted;
  }

  /**
   * The database holds the entry's record as it stands: the entry says so
   * (one small write), so that a later sign-in need not write it again.
   */
  markAccepted(uid: string, record: NoteSession): void {
    const stored = this.stored.get(`${uid}/${record.id}`);
    if (!stored || stored.accepted || !this.deps.storage) return;
    try {
      this.writeHead(uid, record, stored, true);
    } catch (error) {
      this.report(error);
    }
  }

  private removeSegment(uid: string, id: string, i: number, pages: number): void {
    const storage = this.deps.storage!;
    for (let p = 0; p < pages; p++) storage.removeItem(this.key(uid, id, `s${i}/${p}`));
    storage.removeItem(this.key(uid, id, `s${i}`));
  }

  /** Removes every piece of an entry, as far as storage shows them. */
  private removeStored(uid: string, id: string): void {
    const storage = this.deps.storage!;
    const head = this.readHead(uid, id);
    const known = this.stored.get(`${uid}/${id}`);
    const answers = Math.max(head?.answerCount ?? 0, known?.answerIds.length ?? 0);
    const segments = Math.max(head?.segmentCount ?? 0, known?.segments.length ?? 0);
    for (let i = 0; i < answers; i++) storage.removeItem(this.key(uid, id, `a${i}`));
    for (let i = 0; i < segments; i++) {
      const meta = this.readJson<StoredSegment>(this.key(uid, id, `s${i}`));
      const pages = Math.max(meta && typeof meta.pages === "number" ? meta.pages : 0, known?.segments[i]?.pages ?? 0);
      this.removeSegment(uid, id, i, pages);
    }
    storage.removeItem(this.key(uid, id));
  }

  /** Removes a session's entry (both formats). */
  remove(uid: string, id: string): void {
    const storage = this.deps.storage;
    if (!storage) return;
    this.removeStored(uid, id);
    this.stored.delete(`${uid}/${id}`);
    const ids = this.ids(uid);
    if (ids.includes(id))
      this.setIds(
        uid,
        ids.filter((other) => other !== id),
      );
    const legacy = this.legacy(uid);
    if (id in legacy) {
      delete legacy[id];
      if (Object.keys(legacy).length === 0) storage.removeItem(LEGACY_JOURNAL_PREFIX + uid);
      else storage.setItem(LEGACY_JOURNAL_PREFIX + uid, JSON.stringify(legacy));
    }
  }

  private readJson<T>(key: string): T | null {
    try {
      const raw = this.deps.storage?.getItem(key);
      return raw ? (JSON.parse(raw) as T) : null;
    } catch {
      return null;
    }
  }

  private readHead(uid: string, id: string): Head | null {
    const head = this.readJson<Head>(this.key(uid, id));
    return head && typeof head === "object" && head.id === id ? head : null;
  }

  /** One entry as a record, or null when it is missing or damaged. */
  private readEntry(uid: string, id: string): { record: NoteSession; accepted: boolean } | null {
    const storage = this.deps.storage!;
    const head = this.readHead(uid, id);
    if (!head || !Number.isInteger(head.segmentCount) || !Number.isInteger(head.answerCount)) return null;
    const answers: SavedAnswer[] = [];
    for (let i = 0; i < head.answerCount; i++) {
      const answer = this.readJson<SavedAnswer>(this.key(uid, id, `a${i}`));
      if (!answer) return null;
      answers.push(answer);
    }
    const segments: TranscriptSegment[] = [];
    for (let i = 0; i < head.segmentCount; i++) {
      const meta = this.readJson<StoredSegment>(this.key(uid, id, `s${i}`));
      if (!meta || !Number.isInteger(meta.pages)) return null;
      let text = "";
      for (let p = 0; p < meta.pages; p++) {
        const page = storage.getItem(this.key(uid, id, `s${i}/${p}`));
        if (page === null) return null;
        text += page;
      }
      segments.push({ id: meta.id, text, role: meta.role, timestamp: meta.timestamp, isFinal: meta.isFinal });
    }
    const { segmentCount: _s, answerCount: _a, accepted, ...rest } = head;
    return { record: { ...rest, segments, answers }, accepted: accepted === true };
  }

  /**
   * The kept records of `uid` that the database may not hold yet, by session
   * id, and the ids of entries that need no write (the database holds their
   * record) or are damaged. Reads only.
   */
  read(uid: string): { records: Record<string, NoteSession>; stale: string[] } {
    const records: Record<string, NoteSession> = {};
    const stale: string[] = [];
    if (!this.deps.storage) return { records, stale };
    try {
      for (const [id, record] of Object.entries(this.legacy(uid))) {
        if (isRecord(record) && record.id === id) records[id] = record;
        else stale.push(id);
      }
      for (const id of this.ids(uid)) {
        const entry = this.readEntry(uid, id);
        if (entry && !entry.accepted) records[id] = entry.record;
        else stale.push(id);
      }
    } catch {
      /* unreadable storage: nothing kept */
    }
    return { records, stale };
  }

  /** Whether this page writes the entry of that session. */
  writes(uid: string, id: string): boolean {
    return this.stored.has(`${uid}/${id}`);
  }
}
