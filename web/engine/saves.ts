/**
 * Saving session records so that none is lost, none lands out of order, and
 * none that the user deleted comes back.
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
 * - A record is written only while the account it belongs to is signed
 *   in; otherwise it waits in the journal.
 * - A record the database refuses as too large is reported once and no
 *   longer retried.
 * - Minutes of meeting are owed from the moment a session ends
 *   (`minutesBegun`) until their attempt is over (`minutesEnded`); minutes
 *   still owed when the program ended, or when the account signed out
 *   before they were asked for (`minutesPutOff`), are asked for once at the
 *   account's next sign-in.
 * - At a sign-in (`writeBack`) each session the journal holds is settled
 *   once: one read of the database's record, the journal's record written
 *   only when it is ahead of that (an entry left behind by an older state
 *   never overwrites a newer record), then the minutes owed. A record the
 *   database once held and holds no more was deleted: it is not written
 *   again. What another running program holds is left to it, and looked at
 *   again once that program no longer renews it.
 * - A deleted session (`forget`) is saved no more by this page, and its
 *   journal entry and minutes owed go.
 */
import { Journal, type KeptSession, type KeyValueStore, type MinutesContext, type OwedMinutes } from "./journal";
import { transcriptToText, type NoteSession, type SummaryStatus } from "./records";

export type { KeyValueStore, MinutesContext } from "./journal";
export { JOURNAL_PREFIX, LEGACY_JOURNAL_PREFIX, MINUTES_OWED_PREFIX } from "./journal";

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
  /** Wall-clock milliseconds; the system clock when not given. */
  now?(): number;
  /** This program among those running side by side; the page's own when not given. */
  programId?: string;
}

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
  /** The attempt in flight, if any. */
  private attempt: Promise<void> | null = null;
  private waiters: { seq: number; resolve: () => void }[] = [];
  private tooLargeReported = false;
  /** A live session keeps its changes here (`keep`): its entry outlives a save of an unfinished record. */
  private live = false;
  /** The session was deleted: nothing of it is saved or kept any more. */
  forgotten = false;

  constructor(
    private readonly uid: string,
    private readonly deps: SessionSavesDeps,
    private readonly journal: Journal,
  ) {}

  /** Resolves when this record, or a newer one, has landed or its saving has given up. Never fails. */
  submit(record: NoteSession): Promise<void> {
    if (this.forgotten) return Promise.resolve();
    const job = this.track(record);
    // A save tries the journal again even after storage refused it.
    this.journal.keep(this.uid, record, true);
    this.next = job;
    return this.waitFor(job.seq);
  }

  /**
   * Puts the record in the journal as the newest of its session, without
   * writing it to the database: the next save, or the next write-back,
   * writes it. A save of an older record that lands later leaves it there.
   */
  keep(record: NoteSession): void {
    if (this.forgotten) return;
    this.live = true;
    this.track(record);
    this.journal.keep(this.uid, record);
  }

  private track(record: NoteSession): Job {
    const job = { record, seq: ++this.seq };
    this.unsaved = job;
    return job;
  }

  /** A live session of this page keeps its changes through this saver. */
  get keepsLive(): boolean {
    return this.live && !this.forgotten;
  }

  /** A record submitted or kept has not landed yet. */
  get holdsUnsaved(): boolean {
    return this.unsaved !== null;
  }

  /** Tries the unsaved record again when nothing is under way. */
  flush(): Promise<void> {
    if (!this.unsaved || this.forgotten) return Promise.resolve();
    if (!this.running) this.next = this.unsaved;
    return this.waitFor(this.unsaved.seq);
  }

  /**
   * The session was deleted: nothing more is saved, and whoever waits goes
   * on. Resolves once no save of it is in flight any more, so that a delete
   * that follows is not overtaken by one.
   */
  async forget(): Promise<void> {
    this.forgotten = true;
    this.unsaved = null;
    this.next = null;
    this.settle(Infinity);
    await this.attempt?.then(
      () => {},
      () => {},
    );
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
   * The database holds `job`'s record (or refused it for good: `saved`
   * false). When that is the newest one kept, the journal entry goes, or,
   * for a live session that goes on, says so: its next change then adds to
   * the entry instead of writing it anew.
   */
  private accepted(job: Job, saved = true): void {
    const newest = this.unsaved?.seq === job.seq;
    if (newest) this.unsaved = null;
    if (!this.forgotten) {
      const done = !this.live || FINISHED.includes(job.record.summaryStatus);
      this.journal.landed(this.uid, job.record, { newest, done, saved });
    }
    this.settle(job.seq);
  }

  private async run(): Promise<void> {
    this.running = true;
    const delays = this.deps.retryDelaysMs ?? SAVE_RETRY_DELAYS_MS;
    let failures = 0;
    while (this.next && !this.forgotten) {
      const job = this.next;
      this.next = null;
      if (this.deps.currentUid() !== this.uid) {
        // Another account (or none) is signed in: the record waits in the
        // journal for its own account.
        this.settle(job.seq);
        continue;
      }
      try {
        this.attempt = this.deps.save(this.uid, job.record);
        await this.attempt;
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
          this.accepted(job, false);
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
      } finally {
        this.attempt = null;
      }
    }
    this.running = false;
  }
}

const sessionName = (uid: string, id: string) => JSON.stringify([uid, id]);

/** The savers of one page, one per session. */
export class SessionSaves {
  private readonly savers = new Map<string, SessionSaver>();
  private readonly journal: Journal;
  /** Sessions whose minutes this page is asking for, or asking for again. */
  private readonly minutesUnderWay = new Set<string>();
  /** Accounts whose write-back waits for what another program holds. */
  private readonly writeBackLater = new Set<string>();

  constructor(private readonly deps: SessionSavesDeps) {
    this.journal = new Journal(deps);
  }

  private saver(uid: string, sessionId: string): SessionSaver {
    const key = sessionName(uid, sessionId);
    let saver = this.savers.get(key);
    if (!saver) {
      saver = new SessionSaver(uid, this.deps, this.journal);
      this.savers.set(key, saver);
    }
    return saver;
  }

  /** Saves the session record under `uid`; see the file comment for the rules. */
  save(uid: string, record: NoteSession): Promise<void> {
    return this.saver(uid, record.id).submit(record);
  }

  /**
   * Keeps the newest session record in the journal only, so that a program
   * that ends without a word (quit, killed, a crash) loses none of it: the
   * next save writes it, or else the next sign-in of `uid`.
   */
  keep(uid: string, record: NoteSession): void {
    this.saver(uid, record.id).keep(record);
  }

  /**
   * The session was deleted: this page saves and keeps nothing more of it,
   * and its journal entry and minutes owed go. Resolves once no save of it
   * is in flight, so that the database's delete comes after every save.
   */
  async forget(uid: string, sessionId: string): Promise<void> {
    const forgetting = this.saver(uid, sessionId).forget();
    this.journal.forget(uid, sessionId);
    await forgetting;
  }

  /**
   * Settles, while `uid` is signed in, every session the journal holds for
   * it that no other running program holds (see the file comment); what
   * another program holds is looked at again when it is free.
   */
  async writeBack(uid: string): Promise<void> {
    if (this.deps.currentUid() !== uid) return;
    const { sessions, freeAt } = this.journal.sessions(uid);
    if (freeAt !== null && !this.writeBackLater.has(uid)) {
      this.writeBackLater.add(uid);
      const now = this.journal.now();
      this.deps.setTimeout(
        () => {
          this.writeBackLater.delete(uid);
          void this.writeBack(uid);
        },
        Math.max(0, freeAt - now),
      );
    }
    await Promise.all(sessions.map((kept) => this.settleKept(uid, kept)));
  }

  /** One session found at a sign-in: its newest record reaches the database, then the minutes owed. */
  private async settleKept(uid: string, kept: KeptSession): Promise<void> {
    const saver = this.saver(uid, kept.id);
    const minutes = this.minutesUnderWay.has(sessionName(uid, kept.id)) ? null : kept.minutes;
    if (saver.holdsUnsaved) {
      // This page's own saver holds the newest record: it goes first.
      await saver.flush();
      if (!minutes) return;
    }
    let stored: NoteSession | null;
    try {
      stored = await this.deps.load(uid, kept.id);
    } catch {
      return; // not readable now: it waits for the next sign-in
    }
    if (saver.forgotten) return;
    if (!stored && kept.saved) {
      // The database held it once: it was deleted since, and stays deleted.
      this.journal.forget(uid, kept.id);
      return;
    }
    const record = kept.record && (!stored || isAheadOf(kept.record, stored)) ? kept.record : stored;
    if (!record) {
      this.journal.forget(uid, kept.id);
      return;
    }
    // The database's record is as new: the entry has nothing more to give,
    // unless a live session of this page goes on adding to it.
    if (record === stored && !saver.keepsLive) this.journal.drop(uid, kept.id);
    const saving = record === stored ? Promise.resolve() : saver.submit(record);
    if (!minutes) return saving;
    if (record.summaryStatus !== "processing") {
      this.journal.minutesSettled(uid, kept.id);
      return saving;
    }
    // The record shows "processing" while its minutes are asked for.
    await saving;
    await this.finishMinutes(uid, record, minutes);
  }

  /** The journal's records of `uid` that the database may not hold yet, by session id. */
  unsavedRecords(uid: string): Record<string, NoteSession> {
    return this.journal.records(uid);
  }

  // ---------------------------------------------------------------- minutes

  /** A session has ended: its minutes are owed from now on, and this page asks for them. */
  minutesBegun(uid: string, id: string, context: MinutesContext): void {
    this.minutesUnderWay.add(sessionName(uid, id));
    this.journal.oweMinutes(uid, id, context);
  }

  /** The minutes attempt has ended, however it went, or the session needs none. */
  minutesEnded(uid: string, id: string): void {
    this.minutesUnderWay.delete(sessionName(uid, id));
    this.journal.minutesSettled(uid, id);
  }

  /** This page does not ask for the minutes (the account signed out): the account's next sign-in does. */
  minutesPutOff(uid: string, id: string): void {
    this.minutesUnderWay.delete(sessionName(uid, id));
    this.journal.minutesPutOff(uid, id);
  }

  /**
   * The minutes of a record left "processing": asked for once more from its
   * transcript ("failed" when that fails too, or when a program ended during
   * that attempt as well; none are needed for a record without transcript).
   */
  private async finishMinutes(uid: string, record: NoteSession, owed: OwedMinutes): Promise<void> {
    const name = sessionName(uid, record.id);
    if (this.minutesUnderWay.has(name) || this.deps.currentUid() !== uid) return;
    this.minutesUnderWay.add(name);
    try {
      let summary: string | null = record.summary;
      let status: SummaryStatus = "failed";
      if (!transcriptToText(record).trim()) {
        status = "complete";
      } else if (!owed.retried) {
        this.journal.minutesRetried(uid, record.id, owed);
        try {
          summary = await this.deps.askMinutes(record, owed);
          status = "complete";
        } catch (error) {
          this.deps.warn("minutes generation failed", error);
        }
      }
      const saving = this.save(uid, { ...record, summary, summaryStatus: status });
      this.journal.minutesSettled(uid, record.id);
      await saving;
    } finally {
      this.minutesUnderWay.delete(name);
    }
  }
}
