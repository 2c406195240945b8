/**
 * The session journal: the newest unsaved record of each session and the
 * minutes of meeting still owed for a session, kept in the page's local
 * storage under its account, so that a program that ends without a word
 * (quit, killed, a crash) loses none of it. The journal owns how all of it
 * is stored; the session saves (`saves.ts`) decide what to do with it.
 *
 * A record is stored in pieces, and a write puts only the pieces that
 * changed since the last write of that session: a live transcript grows at
 * its end, so a change costs its last page of text, not the whole record
 * (a 2-hour transcript is about half a megabyte). Keys, under
 * `JOURNAL_PREFIX` + uid:
 *
 *   ""                 the ids of the sessions kept (JSON list)
 *   "/<id>"            the head: the record without segments and answers,
 *                      their counts, whether the database holds the record
 *                      as it stands (`accepted`) or has ever held a version
 *                      of it (`saved`), and who holds the entry (below)
 *   "/<id>/a<i>"       answer i (JSON)
 *   "/<id>/s<i>"       segment i without its text, and its page count (JSON)
 *   "/<id>/s<i>/<p>"   page p of segment i's text (`PAGE_CHARS` characters)
 *
 * The head is written last: a reader takes only the pieces it counts.
 * Minutes owed are kept under `MINUTES_OWED_PREFIX` + uid as
 * `{ [id]: { provider, contextName, retried, program, beatAt } }`. Entries
 * of the earlier one-value format (`LEGACY_JOURNAL_PREFIX`) are still read,
 * and removed with their session.
 *
 * Nothing stays behind. A write that storage refuses (full, or unavailable)
 * removes every piece of that session's entry, so no older record stays
 * behind either, and is reported once per page; that session's entry then
 * waits for its next save. A sign-in (`sessions`) removes the pieces that
 * belong to no entry (a program that ended in the middle of a write leaves
 * such pieces) and the entries that cannot be read. `forget` removes a
 * session's entry and its minutes owed.
 *
 * Programs side by side. Two programs may run at once over the same
 * storage. Each entry and each mark of minutes owed names the program that
 * holds it and when that program last said it runs (`program`, `beatAt`);
 * a program renews that every `BEAT_MS` while it holds anything. A sign-in
 * leaves alone what another program has renewed within `LIVE_FOR_MS`, and
 * says when that runs out.
 */
import type { NoteSession, SavedAnswer, TranscriptSegment } from "./records";

/** The page's local storage, or anything with its calls. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
  /** The number of keys; with `key`, they can be gone through. */
  readonly length: number;
  key(index: number): string | null;
}

export interface JournalDeps {
  storage: KeyValueStore | null;
  warn(...data: unknown[]): void;
  trackException(error: unknown): void;
  setTimeout(callback: () => void, ms: number): unknown;
  /** Wall-clock milliseconds; the system clock when not given. */
  now?(): number;
  /** This program among those running side by side; the page's own when not given. */
  programId?: string;
}

/** What the minutes of a session need beyond its record. */
export interface MinutesContext {
  provider: string;
  /** The title given to the minutes prompt ("General" for an untitled session). */
  contextName: string;
}

export interface OwedMinutes extends MinutesContext {
  /** The minutes were asked for once more already. */
  retried: boolean;
}

/** What a sign-in finds of one session. */
export interface KeptSession {
  id: string;
  /** The newest record kept, when the database may not hold it yet. */
  record: NoteSession | null;
  /** The database has held a version of the record: its document missing means it was deleted. */
  saved: boolean;
  /** Minutes to be asked for once more. */
  minutes: OwedMinutes | null;
}

export const JOURNAL_PREFIX = "quorix_session_journal_v2:";
/** The earlier format: every record of an account in one JSON value. */
export const LEGACY_JOURNAL_PREFIX = "quorix_unsaved_sessions_v1:";
/** Sessions whose minutes are owed, per account. */
export const MINUTES_OWED_PREFIX = "quorix_minutes_owed_v1:";
/** Characters of one page of segment text. */
export const PAGE_CHARS = 1_024;
/** How often a program renews the marks of what it holds. */
export const BEAT_MS = 10_000;
/** How long another program's renewed mark keeps a sign-in away from what it holds. */
export const LIVE_FOR_MS = 30_000;

/** This page's program: one per page load. */
const PAGE_PROGRAM = crypto.randomUUID();

/** Who holds an entry or a mark of minutes owed. */
interface Holder {
  program?: unknown;
  beatAt?: unknown;
}

type Head = Omit<NoteSession, "segments" | "answers"> &
  Holder & {
    segmentCount: number;
    answerCount: number;
    accepted: boolean;
    saved?: boolean;
  };

type OwedMark = OwedMinutes & Holder;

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
  uid: string;
  id: string;
  head: string | null;
  saved: boolean;
  beatAt: number | null;
  answerIds: string[];
  segments: StoredSegment[];
}

/** The JSON object stored under `key`; empty when there is none, or something else. */
function readObject<T = unknown>(storage: KeyValueStore | null, key: string): Record<string, T> {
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

function isOwed(value: unknown): value is OwedMark {
  const owed = value as OwedMark | null;
  return !!owed && typeof owed === "object" && typeof owed.provider === "string";
}

const entryName = (uid: string, id: string) => `${uid}/${id}`;

/** A stored JSON text as a value, or null when there is none or it does not parse. */
function parsed<T>(raw: string | null | undefined): T | null {
  try {
    return raw ? (JSON.parse(raw) as T) : null;
  } catch {
    return null;
  }
}

export class Journal {
  private reported = false;
  /** What this page last wrote of each entry it holds, by `uid/id`. */
  private readonly stored = new Map<string, Stored>();
  /** Entries whose last write failed: only the next save tries again. */
  private readonly broken = new Set<string>();
  /** Sessions of which the database has accepted a version from this page. */
  private readonly savedOnce = new Set<string>();
  /** Marks of minutes owed that this page holds, by `uid/id`. */
  private readonly owedHere = new Map<string, { uid: string; id: string }>();
  private beating = false;
  private readonly program: string;

  constructor(private readonly deps: JournalDeps) {
    this.program = deps.programId ?? PAGE_PROGRAM;
  }

  /** The time by the clock the journal was given. */
  now(): number {
    return this.deps.now ? this.deps.now() : Date.now();
  }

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

  /** Whether another program holds what `holder` marks, and until when. */
  private heldElsewhere(holder: Holder): number | null {
    if (typeof holder.program !== "string" || holder.program === this.program) return null;
    if (typeof holder.beatAt !== "number") return null;
    const until = holder.beatAt + LIVE_FOR_MS;
    return until > this.now() ? until : null;
  }

  // ---------------------------------------------------------------- writing

  /**
   * Keeps `record` as the newest of its session: writes what changed since
   * this page's last write. `retry`: also when the last write failed. False
   * when it could not be kept (the session then has no entry at all).
   */
  keep(uid: string, record: NoteSession, retry = false): boolean {
    const storage = this.deps.storage;
    if (!storage) return false;
    const name = entryName(uid, record.id);
    if (this.broken.has(name) && !retry) return false;
    try {
      let stored = this.stored.get(name);
      // Taken by a sign-in (of another program, or an older one): written whole again.
      if (stored && storage.getItem(this.key(uid, record.id)) !== stored.head) stored = undefined;
      if (!stored) {
        this.removePieces(uid, record.id);
        stored = {
          uid,
          id: record.id,
          head: null,
          saved: this.savedOnce.has(name),
          beatAt: null,
          answerIds: [],
          segments: [],
        };
        this.stored.set(name, stored);
        const ids = this.ids(uid);
        if (!ids.includes(record.id)) this.setIds(uid, [...ids, record.id]);
      }
      this.writeAnswers(uid, record.id, record.answers, stored);
      this.writeSegments(uid, record.id, record.segments, stored);
      this.writeHead(uid, record, stored, false);
      this.broken.delete(name);
      this.hold();
      return true;
    } catch (error) {
      this.report(error);
      this.broken.add(name);
      this.dropQuietly(uid, record.id);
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
    for (let i = segments.length; i < stored.segments.length; i++) {
      for (let p = 0; p < stored.segments[i].pages; p++) storage.removeItem(this.key(uid, id, `s${i}/${p}`));
      storage.removeItem(this.key(uid, id, `s${i}`));
    }
    stored.segments.length = segments.length;
  }

  private writeHead(uid: string, record: NoteSession, stored: Stored, accepted: boolean): void {
    const now = this.now();
    const beatAt = stored.beatAt === null || now - stored.beatAt >= BEAT_MS ? now : stored.beatAt;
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
      saved: stored.saved,
      program: this.program,
      beatAt,
    };
    this.putHead(uid, record.id, stored, JSON.stringify(head), beatAt);
  }

  private putHead(uid: string, id: string, stored: Stored, text: string, beatAt: number): void {
    if (text === stored.head) return;
    this.deps.storage!.setItem(this.key(uid, id), text);
    stored.head = text;
    stored.beatAt = beatAt;
  }

  /** Changes fields of a head this page holds, as it stands in storage. */
  private patchHead(uid: string, id: string, stored: Stored, patch: Partial<Head>): void {
    if (stored.head === null) return;
    const head = { ...(JSON.parse(stored.head) as Head), ...patch };
    this.putHead(uid, id, stored, JSON.stringify(head), typeof head.beatAt === "number" ? head.beatAt : this.now());
  }

  /**
   * The database has accepted `record`. `newest`: no newer record of the
   * session is kept; then the entry goes when the session is `done` (no
   * later change will follow), or else says the database holds it, so that
   * the next change adds to the entry instead of writing it anew. In every
   * case the entry notes that the database has held the record (`saved`:
   * false when the database refused it for good instead).
   */
  landed(uid: string, record: NoteSession, outcome: { newest: boolean; done: boolean; saved?: boolean }): void {
    const name = entryName(uid, record.id);
    const saved = outcome.saved !== false;
    if (saved) this.savedOnce.add(name);
    if (!this.deps.storage) return;
    if (outcome.newest && outcome.done) {
      this.dropQuietly(uid, record.id);
      return;
    }
    const stored = this.stored.get(name);
    if (!stored) return;
    try {
      stored.saved ||= saved;
      if (outcome.newest) this.writeHead(uid, record, stored, true);
      else if (saved) this.patchHead(uid, record.id, stored, { saved: true });
    } catch (error) {
      this.report(error);
    }
  }

  // ---------------------------------------------------------------- removing

  /** Every key of `uid` whose name starts with one of `prefixes`. */
  private keysOf(prefixes: readonly string[]): string[] {
    const storage = this.deps.storage!;
    const keys: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null && prefixes.some((prefix) => key.startsWith(prefix))) keys.push(key);
    }
    return keys;
  }

  /** Removes every piece of an entry that storage holds, its head included. */
  private removePieces(uid: string, id: string): void {
    const storage = this.deps.storage!;
    storage.removeItem(this.key(uid, id));
    for (const key of this.keysOf([`${this.key(uid, id)}/`])) storage.removeItem(key);
  }

  /** Removes a session's entry (both formats) and forgets it. */
  drop(uid: string, id: string): void {
    const storage = this.deps.storage;
    this.stored.delete(entryName(uid, id));
    if (!storage) return;
    this.removePieces(uid, id);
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

  private dropQuietly(uid: string, id: string): void {
    try {
      this.drop(uid, id);
    } catch {
      /* storage refuses even removals: nothing more to do */
    }
  }

  /** The session is gone for good (the user deleted it): its entry and its minutes owed go. */
  forget(uid: string, id: string): void {
    this.broken.delete(entryName(uid, id));
    this.dropQuietly(uid, id);
    this.minutesSettled(uid, id);
  }

  // ---------------------------------------------------------------- minutes owed

  private owed(uid: string): Record<string, unknown> {
    return readObject(this.deps.storage, MINUTES_OWED_PREFIX + uid);
  }

  private setOwed(uid: string, id: string, mark: OwedMark | null): void {
    const storage = this.deps.storage;
    if (!storage) return;
    const all = this.owed(uid);
    if (mark) all[id] = mark;
    else if (id in all) delete all[id];
    else return;
    try {
      if (Object.keys(all).length === 0) storage.removeItem(MINUTES_OWED_PREFIX + uid);
      else storage.setItem(MINUTES_OWED_PREFIX + uid, JSON.stringify(all));
    } catch {
      /* full storage: the minutes are then not asked for again after a crash */
    }
  }

  private holdOwed(uid: string, id: string, owed: OwedMinutes): void {
    this.owedHere.set(entryName(uid, id), { uid, id });
    this.setOwed(uid, id, { ...owed, program: this.program, beatAt: this.now() });
    this.hold();
  }

  /** The minutes of a session are owed until `minutesSettled`; this page asks for them. */
  oweMinutes(uid: string, id: string, context: MinutesContext): void {
    this.holdOwed(uid, id, { provider: context.provider, contextName: context.contextName, retried: false });
  }

  /** This page asks for owed minutes once more: should it end meanwhile, they are not asked for a third time. */
  minutesRetried(uid: string, id: string, owed: OwedMinutes): void {
    this.holdOwed(uid, id, { provider: owed.provider, contextName: owed.contextName, retried: true });
  }

  /** This page no longer asks for the minutes; they stay owed to the account's next sign-in, in any program. */
  minutesPutOff(uid: string, id: string): void {
    this.owedHere.delete(entryName(uid, id));
    const mark = this.owed(uid)[id];
    if (isOwed(mark)) this.setOwed(uid, id, { ...mark, beatAt: 0 });
  }

  /** The minutes are settled, or no longer owed. */
  minutesSettled(uid: string, id: string): void {
    this.owedHere.delete(entryName(uid, id));
    this.setOwed(uid, id, null);
  }

  // ---------------------------------------------------------------- holding

  /** While this page holds anything, its marks are renewed every `BEAT_MS`; the beat stops when it holds nothing. */
  private hold(): void {
    if (this.beating || !this.deps.storage || (this.stored.size === 0 && this.owedHere.size === 0)) return;
    this.beating = true;
    this.deps.setTimeout(() => {
      this.beating = false;
      this.renew();
      this.hold();
    }, BEAT_MS);
  }

  private renew(): void {
    const storage = this.deps.storage;
    if (!storage) return;
    const now = this.now();
    try {
      for (const [name, stored] of this.stored) {
        const { uid, id } = stored;
        if (storage.getItem(this.key(uid, id)) !== stored.head) this.stored.delete(name);
        else this.patchHead(uid, id, stored, { program: this.program, beatAt: now });
      }
      for (const { uid, id } of this.owedHere.values()) {
        const mark = this.owed(uid)[id];
        if (isOwed(mark) && mark.program === this.program) this.setOwed(uid, id, { ...mark, beatAt: now });
      }
    } catch (error) {
      this.report(error);
    }
  }

  // ---------------------------------------------------------------- reading

  private readJson<T>(key: string): T | null {
    return parsed<T>(this.deps.storage?.getItem(key));
  }

  /** One entry as stored, or null when it is missing or damaged. */
  private readEntry(
    uid: string,
    id: string,
  ): { head: Head; headText: string; record: NoteSession; stored: Stored } | null {
    const storage = this.deps.storage!;
    const headText = storage.getItem(this.key(uid, id));
    const head = parsed<Head>(headText);
    if (!headText || !head || typeof head !== "object" || head.id !== id) return null;
    if (!Number.isInteger(head.segmentCount) || !Number.isInteger(head.answerCount)) return null;
    const answers: SavedAnswer[] = [];
    for (let i = 0; i < head.answerCount; i++) {
      const answer = this.readJson<SavedAnswer>(this.key(uid, id, `a${i}`));
      if (!answer) return null;
      answers.push(answer);
    }
    const segments: TranscriptSegment[] = [];
    const storedSegments: StoredSegment[] = [];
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
      storedSegments.push({ ...meta, text });
    }
    const {
      segmentCount: _s,
      answerCount: _a,
      accepted: _accepted,
      saved: _saved,
      program: _program,
      beatAt: _beatAt,
      ...rest
    } = head;
    return {
      head,
      headText,
      record: { ...rest, segments, answers },
      stored: {
        uid,
        id,
        head: headText,
        saved: head.saved === true,
        beatAt: typeof head.beatAt === "number" ? head.beatAt : null,
        answerIds: answers.map((answer) => answer.id),
        segments: storedSegments,
      },
    };
  }

  /** The kept records of `uid` that the database may not hold yet, by session id. Reads only. */
  records(uid: string): Record<string, NoteSession> {
    const records: Record<string, NoteSession> = {};
    if (!this.deps.storage) return records;
    try {
      for (const [id, record] of Object.entries(this.legacy(uid)))
        if (isRecord(record) && record.id === id) records[id] = record;
      for (const id of this.ids(uid)) {
        const entry = this.readEntry(uid, id);
        if (entry && entry.head.accepted !== true) records[id] = entry.record;
      }
    } catch {
      /* unreadable storage: nothing kept */
    }
    return records;
  }

  /**
   * What a sign-in of `uid` finds: one item per session with a record kept
   * or minutes owed that no other running program holds, and when the first
   * of those another program holds is free (null when none is). On the way
   * it removes what belongs to no session: pieces of no entry, entries that
   * cannot be read, and entries of the database's own record with nothing
   * owed; and it takes over the entries it hands out.
   */
  sessions(uid: string): { sessions: KeptSession[]; freeAt: number | null } {
    const found = new Map<string, KeptSession>();
    let freeAt: number | null = null;
    const storage = this.deps.storage;
    if (!storage) return { sessions: [], freeAt };
    const heldUntil = (until: number | null) => {
      if (until !== null) freeAt = freeAt === null ? until : Math.min(freeAt, until);
      return until !== null;
    };
    try {
      const owed = this.owed(uid);
      const held = new Set<string>();
      for (const [id, mark] of Object.entries(owed)) {
        if (!isOwed(mark)) this.setOwed(uid, id, null);
        else if (heldUntil(this.heldElsewhere(mark))) held.add(id);
      }
      const minutesOf = (id: string): OwedMinutes | null => {
        const mark = owed[id];
        return isOwed(mark)
          ? { provider: mark.provider, contextName: mark.contextName, retried: mark.retried === true }
          : null;
      };

      const ids = this.ids(uid);
      const listed = new Set(ids);
      const prefix = `${this.key(uid)}/`;
      for (const key of this.keysOf([prefix])) {
        if (!listed.has(key.slice(prefix.length).split("/")[0])) storage.removeItem(key);
      }
      for (const id of ids) {
        const name = entryName(uid, id);
        const mine = this.stored.has(name);
        const entry = this.readEntry(uid, id);
        if (!entry) {
          if (!mine) this.drop(uid, id);
          continue;
        }
        if (heldUntil(this.heldElsewhere(entry.head))) held.add(id);
        if (held.has(id)) continue;
        const minutes = minutesOf(id);
        const pending = entry.head.accepted !== true;
        if (!mine && !pending && !minutes) {
          this.drop(uid, id);
          continue;
        }
        if (!mine) {
          // Taken over: this page writes the entry from here on.
          this.stored.set(name, entry.stored);
          this.patchHead(uid, id, entry.stored, { program: this.program, beatAt: this.now() });
          this.hold();
        }
        found.set(id, { id, record: pending ? entry.record : null, saved: entry.head.saved === true, minutes });
      }
      for (const [id, record] of Object.entries(this.legacy(uid))) {
        if (!isRecord(record) || record.id !== id) this.drop(uid, id);
        else if (!found.has(id) && !held.has(id)) found.set(id, { id, record, saved: false, minutes: minutesOf(id) });
      }
      for (const id of Object.keys(owed)) {
        const minutes = minutesOf(id);
        if (minutes && !found.has(id) && !held.has(id)) found.set(id, { id, record: null, saved: false, minutes });
      }
    } catch {
      /* unreadable storage: what was found so far */
    }
    return { sessions: [...found.values()], freeAt };
  }
}
