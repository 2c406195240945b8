/**
 * Saving session records so that none is lost and none lands out of order.
 *
 * - One saver per session: at most one save in flight, and only the newest
 *   record waits behind it, so the newest record is always the last to land.
 * - A failed save is tried again after growing pauses; one that keeps
 *   failing is reported (console warning "session sync failed" and an
 *   analytics exception).
 * - Until the database has accepted it, the newest record of each session
 *   is kept in the page's local storage under its account (the journal),
 *   and written when that account is next signed in. A record can also be
 *   kept there without a save (`keep`): a live session keeps every change
 *   of its transcript, and saves it only now and then.
 * - A record is written only while the account it belongs to is signed
 *   in; otherwise it waits in the journal.
 * - A record the database refuses as too large is reported once and no
 *   longer retried.
 */
import type { NoteSession } from "./records";

/** The page's local storage, or anything with its three calls. */
export interface KeyValueStore {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface SessionSavesDeps {
  save(uid: string, record: NoteSession): Promise<void>;
  /** The signed-in registered account's id, or null. */
  currentUid(): string | null;
  storage: KeyValueStore | null;
  setTimeout(callback: () => void, ms: number): unknown;
  warn(...data: unknown[]): void;
  trackException(error: unknown): void;
  /** Pauses before the second, third, … attempt of one save. */
  retryDelaysMs?: readonly number[];
}

export const JOURNAL_KEY_PREFIX = "quorix_unsaved_sessions_v1:";
export const SAVE_RETRY_DELAYS_MS: readonly number[] = [1_000, 2_000, 4_000, 8_000, 16_000, 30_000];

/** Whether the database refused a write because the document would be too large. */
export function isTooLargeError(error: unknown): boolean {
  const message = error instanceof Error ? error.message : String(error);
  return /exceeds the maximum allowed size|maximum allowed size of [\d,]+ bytes/i.test(message);
}

interface Job {
  record: NoteSession;
  seq: number;
}

class SessionSaver {
  private seq = 0;
  /** The newest record submitted and not yet accepted (what the journal holds). */
  private unsaved: Job | null = null;
  /** The record the next attempt writes. */
  private next: Job | null = null;
  private running = false;
  private waiters: { seq: number; resolve: () => void }[] = [];
  private tooLargeReported = false;

  constructor(
    private readonly uid: string,
    private readonly sessionId: string,
    private readonly deps: SessionSavesDeps,
    private readonly journal: Journal,
  ) {}

  /** Resolves when this record, or a newer one, has landed or its saving has given up. Never fails. */
  submit(record: NoteSession): Promise<void> {
    const job = this.keep(record);
    this.next = job;
    return this.waitFor(job.seq);
  }

  /**
   * Puts the record in the journal as the newest of its session, without
   * writing it to the database: the next save, or the next write-back,
   * writes it. A save of an older record that lands later leaves it there.
   */
  keep(record: NoteSession): Job {
    const job = { record, seq: ++this.seq };
    this.unsaved = job;
    this.journal.put(this.uid, record);
    return job;
  }

  /** Tries the unsaved record again when nothing is under way. */
  flush(): Promise<void> {
    if (!this.unsaved) return Promise.resolve();
    if (!this.running) this.next = this.unsaved;
    return this.waitFor(this.unsaved.seq);
  }

  private waitFor(seq: number): Promise<void> {
    const done = new Promise<void>((resolve) => this.waiters.push({ seq, resolve }));
    if (!this.running) void this.run();
    return done;
  }

  private settle(seq: number): void {
    const ready = this.waiters.filter((w) => w.seq <= seq);
    this.waiters = this.waiters.filter((w) => w.seq > seq);
    for (const waiter of ready) waiter.resolve();
  }

  private accepted(job: Job): void {
    if (this.unsaved?.seq === job.seq) {
      this.unsaved = null;
      this.journal.remove(this.uid, this.sessionId);
    }
    this.settle(job.seq);
  }

  private async run(): Promise<void> {
    this.running = true;
    const delays = this.deps.retryDelaysMs ?? SAVE_RETRY_DELAYS_MS;
    let failures = 0;
    while (this.next) {
      const job = this.next;
      this.next = null;
      if (this.deps.currentUid() !== this.uid) {
        // Another account (or none) is signed in: the record waits in the
        // journal for its own account.
        this.settle(job.seq);
        continue;
      }
      try {
        await this.deps.save(this.uid, job.record);
        failures = 0;
        this.accepted(job);
      } catch (error) {
        if (isTooLargeError(error)) {
          if (!this.tooLargeReported) {
            this.tooLargeReported = true;
            this.deps.warn("session sync failed: the session record is larger than the database accepts", error);
            this.deps.trackException(error);
          }
          failures = 0;
          this.accepted(job);
          continue;
        }
        this.next ??= job;
        if (failures >= delays.length) {
          this.deps.warn("session sync failed", error);
          this.deps.trackException(error);
          failures = 0;
          this.settle(job.seq);
          if (this.next === job) this.next = null;
          continue;
        }
        await new Promise<void>((resolve) => this.deps.setTimeout(resolve, delays[failures]));
        failures += 1;
      }
    }
    this.running = false;
  }
}

/** The newest unsaved record of each session, per account, in local storage. */
class Journal {
  private warned = false;

  constructor(private readonly deps: SessionSavesDeps) {}

  read(uid: string): Record<string, NoteSession> {
    try {
      const raw = this.deps.storage?.getItem(JOURNAL_KEY_PREFIX + uid);
      const parsed: unknown = raw ? JSON.parse(raw) : null;
      return parsed && typeof parsed === "object" && !Array.isArray(parsed) ? (parsed as Record<string, NoteSession>) : {};
    } catch {
      return {};
    }
  }

  private write(uid: string, entries: Record<string, NoteSession>): void {
    const storage = this.deps.storage;
    if (!storage) return;
    try {
      if (Object.keys(entries).length === 0) storage.removeItem(JOURNAL_KEY_PREFIX + uid);
      else storage.setItem(JOURNAL_KEY_PREFIX + uid, JSON.stringify(entries));
    } catch (error) {
      // Full or unavailable storage: the database saves go on regardless.
      if (!this.warned) this.deps.warn("session journal unavailable", error);
      this.warned = true;
    }
  }

  put(uid: string, record: NoteSession): void {
    this.write(uid, { ...this.read(uid), [record.id]: record });
  }

  remove(uid: string, sessionId: string): void {
    const entries = this.read(uid);
    if (!(sessionId in entries)) return;
    delete entries[sessionId];
    this.write(uid, entries);
  }
}

/** The savers of one page, one per session. */
export class SessionSaves {
  private readonly savers = new Map<string, SessionSaver>();
  private readonly journal: Journal;

  constructor(private readonly deps: SessionSavesDeps) {
    this.journal = new Journal(deps);
  }

  private saver(uid: string, sessionId: string): { saver: SessionSaver; existed: boolean } {
    const key = JSON.stringify([uid, sessionId]);
    const found = this.savers.get(key);
    if (found) return { saver: found, existed: true };
    const saver = new SessionSaver(uid, sessionId, this.deps, this.journal);
    this.savers.set(key, saver);
    return { saver, existed: false };
  }

  /** Saves the session record under `uid`; see the class comment for the rules. */
  save(uid: string, record: NoteSession): Promise<void> {
    return this.saver(uid, record.id).saver.submit(record);
  }

  /**
   * Keeps the newest session record in the journal only, so that a program
   * that ends without a word (quit, killed, a crash) loses none of it: the
   * next save writes it, or else the next sign-in of `uid`.
   */
  keep(uid: string, record: NoteSession): void {
    this.saver(uid, record.id).saver.keep(record);
  }

  /**
   * Writes the journal's records of `uid` while that account is signed in;
   * a session that a saver of this page already handles is tried again by
   * that saver, whose record is the newer one.
   */
  async writeBack(uid: string): Promise<void> {
    if (this.deps.currentUid() !== uid) return;
    const records = Object.values(this.journal.read(uid)).filter(
      (record) => record && typeof record.id === "string" && record.id !== "",
    );
    await Promise.all(
      records.map((record) => {
        const { saver, existed } = this.saver(uid, record.id);
        return existed ? saver.flush() : saver.submit(record);
      }),
    );
  }

  /** The journal's records of `uid`, by session id. */
  unsavedRecords(uid: string): Record<string, NoteSession> {
    return this.journal.read(uid);
  }
}
