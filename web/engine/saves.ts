/**
 * Saving session records so that none is lost and none lands out of order.
 *
 * - One saver per session: at most one save in flight, and only the newest
 *   record waits behind it, so the newest record is always the last to land.
 * - A failed save is tried again after growing pauses; one that keeps
 *   failing is reported (console warning "session sync failed" and an
 *   analytics exception).
 * - Until the database has accepted it, the newest record of each session
 *   is kept in the page's local storage under its account (the journal,
 *   `journal.ts`), and written when that account is next signed in. A record
 *   can also be kept there without a save (`keep`): a live session keeps
 *   every change of its transcript, and saves it only now and then.
 * - A kept record is written back only when it is ahead of what the
 *   database holds (one read before the write): an entry left behind by an
 *   older state never overwrites a newer record.
 * - A record is written only while the account it belongs to is signed
 *   in; otherwise it waits in the journal.
 * - A record the database refuses as too large is reported once and no
 *   longer retried.
 * - Minutes that were being asked for when the program ended are asked for
 *   once more at the next sign-in (`minutesBegun` / `minutesEnded` mark
 *   them in local storage).
 */
import { Journal, readObject, type KeyValueStore } from "./journal";
import type { NoteSession, SummaryStatus } from "./records";

export type { KeyValueStore } from "./journal";
export { JOURNAL_PREFIX, LEGACY_JOURNAL_PREFIX } from "./journal";

/** What the minutes of a session need beyond its record. */
export interface MinutesContext {
  provider: string;
  /** The title given to the minutes prompt ("General" for an untitled session). */
  contextName: string;
}

export interface SessionSavesDeps {
  save(uid: string, record: NoteSession): Promise<void>;
  /** The record the database holds, or null when it has none; fails when it cannot be read. */
  load(uid: string, id: string): Promise<NoteSession | null>;
  /** The minutes of a saved record, asked for again after the program ended during them. */
  askMinutes(record: NoteSession, context: MinutesContext): Promise<string>;
  /** The signed-in registered account's id, or null. */
  currentUid(): string | null;
  storage: KeyValueStore | null;
  setTimeout(callback: () => void, ms: number): unknown;
  warn(...data: unknown[]): void;
  trackException(error: unknown): void;
  /** Pauses before the second, third, … attempt of one save. */
  retryDelaysMs?: readonly number[];
}

/** Sessions whose minutes were being asked for, per account: `{ [id]: { provider, contextName, retried } }`. */
export const MINUTES_OWED_PREFIX = "quorix_minutes_owed_v1:";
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

const FINISHED: readonly SummaryStatus[] = ["complete", "failed"];
const STATUS_RANK: Record<SummaryStatus, number> = { notStarted: 0, processing: 1, complete: 2, failed: 2 };

function transcriptLength(record: NoteSession): number {
  let length = 0;
  for (const segment of record.segments) length += typeof segment?.text === "string" ? segment.text.length : 0;
  return length;
}

/**
 * Whether `kept` is ahead of `stored`: a record only grows (transcript,
 * answers) and its status only moves on, so `kept` is newer when it is
 * behind in nothing and ahead in something.
 */
export function isAheadOf(kept: NoteSession, stored: NoteSession): boolean {
  const progress = (r: NoteSession) => [
    STATUS_RANK[r.summaryStatus] ?? 0,
    r.answers.length,
    transcriptLength(r),
    r.segments.length,
  ];
  const a = progress(kept);
  const b = progress(stored);
  return a.every((value, i) => value >= b[i]) && a.some((value, i) => value > b[i]);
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
  /** A live session keeps its changes here (`keep`): its entry outlives a save of an unfinished record. */
  private live = false;

  constructor(
    private readonly uid: string,
    private readonly deps: SessionSavesDeps,
    private readonly journal: Journal,
  ) {}

  /** Resolves when this record, or a newer one, has landed or its saving has given up. Never fails. */
  submit(record: NoteSession): Promise<void> {
    const job = this.track(record);
    // A save tries the journal again even after storage refused it.
    this.journal.write(this.uid, record, true);
    this.next = job;
    return this.waitFor(job.seq);
  }

  /**
   * Puts the record in the journal as the newest of its session, without
   * writing it to the database: the next save, or the next write-back,
   * writes it. A save of an older record that lands later leaves it there.
   */
  keep(record: NoteSession): void {
    this.live = true;
    this.track(record);
    this.journal.write(this.uid, record);
  }

  private track(record: NoteSession): Job {
    const job = { record, seq: ++this.seq };
    this.unsaved = job;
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

  /**
   * The database holds `job`'s record. When that is the newest one kept,
   * the journal entry goes, or, for a live session that goes on, says so:
   * its next change then adds to the entry instead of writing it anew.
   */
  private accepted(job: Job): void {
    if (this.unsaved?.seq === job.seq) {
      this.unsaved = null;
      if (this.live && !FINISHED.includes(job.record.summaryStatus)) this.journal.markAccepted(this.uid, job.record);
      else this.journal.remove(this.uid, job.record.id);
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

interface OwedMinutes extends MinutesContext {
  /** The minutes were asked for once more already. */
  retried: boolean;
}

/** The savers of one page, one per session. */
export class SessionSaves {
  private readonly savers = new Map<string, SessionSaver>();
  private readonly journal: Journal;
  /** Sessions whose minutes this page is asking for, or asking for again, by `uid/id`. */
  private readonly minutesUnderWay = new Set<string>();

  constructor(private readonly deps: SessionSavesDeps) {
    this.journal = new Journal(deps);
  }

  private saver(uid: string, sessionId: string): { saver: SessionSaver; existed: boolean } {
    const key = JSON.stringify([uid, sessionId]);
    const found = this.savers.get(key);
    if (found) return { saver: found, existed: true };
    const saver = new SessionSaver(uid, this.deps, this.journal);
    this.savers.set(key, saver);
    return { saver, existed: false };
  }

  /** Saves the session record under `uid`; see the file comment for the rules. */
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
   * Writes the journal's records of `uid` while that account is signed in,
   * each only when it is ahead of the database's; a session that a saver of
   * this page already handles is tried again by that saver, whose record is
   * the newer one. Then asks once more for minutes that a program which
   * ended could not finish.
   */
  async writeBack(uid: string): Promise<void> {
    if (this.deps.currentUid() !== uid) return;
    const { records: kept, stale } = this.journal.read(uid);
    for (const id of stale) if (!this.journal.writes(uid, id)) this.journal.remove(uid, id);
    const records = Object.values(kept);
    await Promise.all(
      records.map(async (record) => {
        const { saver, existed } = this.saver(uid, record.id);
        if (existed) return saver.flush();
        let stored: NoteSession | null;
        try {
          stored = await this.deps.load(uid, record.id);
        } catch {
          return; // not readable now: the entry waits for the next sign-in
        }
        if (stored && !isAheadOf(record, stored)) {
          this.journal.remove(uid, record.id);
          return;
        }
        return saver.submit(record);
      }),
    );
    await this.finishOwedMinutes(uid);
  }

  /** The journal's records of `uid` that the database may not hold yet, by session id. */
  unsavedRecords(uid: string): Record<string, NoteSession> {
    return this.journal.read(uid).records;
  }

  // ---------------------------------------------------------------- minutes

  private owed(uid: string): Record<string, OwedMinutes> {
    return readObject<OwedMinutes>(this.deps.storage, MINUTES_OWED_PREFIX + uid);
  }

  private setOwed(uid: string, id: string, entry: OwedMinutes | null): void {
    const storage = this.deps.storage;
    if (!storage) return;
    const all = this.owed(uid);
    if (entry) all[id] = entry;
    else delete all[id];
    try {
      if (Object.keys(all).length === 0) storage.removeItem(MINUTES_OWED_PREFIX + uid);
      else storage.setItem(MINUTES_OWED_PREFIX + uid, JSON.stringify(all));
    } catch {
      /* full storage: the minutes are then not asked for again after a crash */
    }
  }

  /** The minutes of a session are being asked for: should the program end now, the next sign-in asks again. */
  minutesBegun(uid: string, id: string, context: MinutesContext): void {
    this.minutesUnderWay.add(`${uid}/${id}`);
    this.setOwed(uid, id, { provider: context.provider, contextName: context.contextName, retried: false });
  }

  /** The minutes attempt has ended, however it went. */
  minutesEnded(uid: string, id: string): void {
    this.minutesUnderWay.delete(`${uid}/${id}`);
    this.setOwed(uid, id, null);
  }

  /**
   * Records left "processing" by a program that ended during their minutes:
   * the minutes are asked for once more from the saved transcript ("failed"
   * when that fails too, or when the program ended during that attempt as
   * well).
   */
  private async finishOwedMinutes(uid: string): Promise<void> {
    for (const [id, owed] of Object.entries(this.owed(uid))) {
      const name = `${uid}/${id}`;
      if (this.minutesUnderWay.has(name) || this.deps.currentUid() !== uid) continue;
      this.minutesUnderWay.add(name);
      try {
        let record: NoteSession | null;
        try {
          record = await this.deps.load(uid, id);
        } catch {
          continue; // not readable now: asked again at the next sign-in
        }
        if (!record || record.summaryStatus !== "processing") {
          this.setOwed(uid, id, null);
          continue;
        }
        let summary: string | null = record.summary;
        let status: SummaryStatus = "failed";
        if (!owed.retried) {
          this.setOwed(uid, id, { ...owed, retried: true });
          try {
            summary = await this.deps.askMinutes(record, owed);
            status = "complete";
          } catch (error) {
            this.deps.warn("minutes generation failed", error);
          }
        }
        const saving = this.save(uid, { ...record, summary, summaryStatus: status });
        this.setOwed(uid, id, null);
        await saving;
      } finally {
        this.minutesUnderWay.delete(name);
      }
    }
  }
}
