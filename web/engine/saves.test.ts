// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NoteSession } from "./records";
import { SessionSaves, type SessionSavesDeps } from "./saves";
import { deferred } from "../test/deferred";
import { MemoryStorage } from "../test/memoryStorage";

const record = (id: string, summaryStatus: NoteSession["summaryStatus"] = "notStarted"): NoteSession => ({
  id,
  title: "Interview session",
  startedAt: "2026-01-05T10:00:00.000Z",
  description: "",
  selectedDocIds: [],
  endedAt: null,
  segments: [{ id: "s", text: "hello", role: "them", timestamp: "2026-01-05T10:00:00.000Z", isFinal: true }],
  answers: [],
  summary: null,
  summaryStatus,
  audioPath: null,
});

const TOO_LARGE =
  "Request failed with error: Document 'projects/p/databases/(default)/documents/users/u/sessions/s' cannot be written because its size (1,100,000 bytes) exceeds the maximum allowed size of 1,048,576 bytes.";

/** Local storage over a map; with a quota, a write that would pass it (in characters of keys and values) fails as the browser's does. */
function localStorageOver(storage: Map<string, string>, quota = Infinity) {
  const kv = new MemoryStorage(storage, quota);
  return { kv, written: () => kv.written, used: () => kv.used() };
}

/** A page: its storage and the database outlive it, as they outlive a restart. */
function page(
  storage: Map<string, string>,
  overrides: Partial<SessionSavesDeps> = {},
  db = new Map<string, NoteSession>(),
) {
  const attempts: { at: number; record: NoteSession }[] = [];
  const failures: unknown[] = [];
  const warnings: unknown[][] = [];
  const exceptions: unknown[] = [];
  const minutesAsked: NoteSession[] = [];
  const minutesAnswers: (string | Error)[] = [];
  const account = { uid: "user-1" as string | null };
  const saves = new SessionSaves({
    async save(uid, r) {
      attempts.push({ at: Date.now(), record: r });
      if (failures.length) throw failures.shift();
      db.set(`${uid}/${r.id}`, structuredClone(r));
    },
    load: async (uid, id) => structuredClone(db.get(`${uid}/${id}`) ?? null),
    async askMinutes(r) {
      minutesAsked.push(r);
      const answer = minutesAnswers.shift() ?? "## Minutes";
      if (answer instanceof Error) throw answer;
      return answer;
    },
    currentUid: () => account.uid,
    storage: localStorageOver(storage).kv,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    warn: (...data) => warnings.push(data),
    trackException: (error) => exceptions.push(error),
    ...overrides,
  });
  /** What a page that starts afresh finds in the journal. */
  const journal = () =>
    new SessionSaves({ ...saveDepsStub, storage: localStorageOver(storage).kv }).unsavedRecords("user-1");
  return { saves, attempts, db, failures, warnings, exceptions, account, journal, minutesAsked, minutesAnswers };
}

const saveDepsStub: SessionSavesDeps = {
  save: async () => {},
  load: async () => null,
  askMinutes: async () => "",
  currentUid: () => null,
  storage: null,
  setTimeout: (callback, ms) => setTimeout(callback, ms),
  warn: () => {},
  trackException: () => {},
};

/** A record of `lines` transcript lines of about 60 characters, in one segment per 10 lines. */
function spoken(id: string, lines: number, summaryStatus: NoteSession["summaryStatus"] = "notStarted"): NoteSession {
  const segments = [];
  for (let line = 0; line < lines; line += 10) {
    const text = Array.from(
      { length: Math.min(10, lines - line) },
      (_, i) => `line ${line + i + 1}: and so the conversation went on and on.`,
    ).join(" ");
    segments.push({ id: `seg-${line}`, text, role: "them", timestamp: "2026-01-05T10:00:00.000Z", isFinal: true });
  }
  return { ...record(id, summaryStatus), segments };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("session saves", () => {
  it("retries a failed save after growing pauses and keeps the record in the journal meanwhile", async () => {
    const p = page(new Map());
    p.failures.push(new Error("offline"), new Error("offline"));
    let done = false;
    void p.saves.save("user-1", record("s1")).then(() => (done = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(Object.keys(p.journal())).toEqual(["s1"]);
    await vi.advanceTimersByTimeAsync(2_999);
    expect(done).toBe(false);
    await vi.advanceTimersByTimeAsync(1);
    expect(done).toBe(true);
    expect(p.attempts.map((a) => a.at)).toEqual([0, 1_000, 3_000]);
    expect(p.journal()).toEqual({});
    expect(p.warnings).toEqual([]);
  });

  it("writes the newest record at the next attempt when one arrives during a pause", async () => {
    const p = page(new Map());
    p.failures.push(new Error("offline"));
    const first = p.saves.save("user-1", record("s1", "notStarted"));
    await vi.advanceTimersByTimeAsync(500);
    const second = p.saves.save("user-1", record("s1", "processing"));
    await vi.advanceTimersByTimeAsync(500);
    await Promise.all([first, second]);
    expect(p.attempts.map((a) => a.record.summaryStatus)).toEqual(["notStarted", "processing"]);
    expect(p.db.get("user-1/s1")?.summaryStatus).toBe("processing");
  });

  it("reports a save that keeps failing once, and leaves it in the journal", async () => {
    const p = page(new Map(), { retryDelaysMs: [10, 20] });
    const error = new Error("offline");
    p.failures.push(error, error, error);
    await Promise.all([p.saves.save("user-1", record("s1")), vi.advanceTimersByTimeAsync(100)]);
    expect(p.attempts).toHaveLength(3);
    expect(p.warnings).toEqual([["session sync failed", error]]);
    expect(p.exceptions).toEqual([error]);
    expect(Object.keys(p.journal())).toEqual(["s1"]);
  });

  it("says once that a record is too large, and does not retry it", async () => {
    const p = page(new Map());
    p.failures.push(new Error(TOO_LARGE), new Error(TOO_LARGE));
    await p.saves.save("user-1", record("big"));
    await p.saves.save("user-1", record("big"));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(p.attempts).toHaveLength(2);
    expect(p.warnings).toHaveLength(1);
    expect(p.warnings[0][0]).toMatch(/larger than the database accepts/);
    expect(p.exceptions).toHaveLength(1);
    expect(p.journal()).toEqual({});
  });

  it("keeps a record in the journal without writing it, and an older save landing later leaves it there", async () => {
    const storage = new Map<string, string>();
    const p = page(storage);
    const held = deferred();
    const slow = page(storage, {
      async save(uid, r) {
        await held.promise;
        p.db.set(`${uid}/${r.id}`, r);
      },
    });
    const saving = slow.saves.save("user-1", spoken("s1", 10));
    slow.saves.keep("user-1", spoken("s1", 12));
    held.resolve();
    await saving;
    expect(p.db.get("user-1/s1")).toEqual(spoken("s1", 10));
    expect(p.journal().s1).toEqual(spoken("s1", 12));

    // A page that starts afresh writes it back.
    await p.saves.writeBack("user-1");
    expect(p.db.get("user-1/s1")).toEqual(spoken("s1", 12));
    expect(storage.size).toBe(0);
  });

  it("writes the journal back after a restart, only for its own account", async () => {
    const storage = new Map<string, string>();
    const before = page(storage, { retryDelaysMs: [] });
    before.failures.push(new Error("offline"));
    await before.saves.save("user-1", record("s1", "complete"));
    expect(before.db.size).toBe(0);

    const after = page(storage);
    after.account.uid = "user-2";
    await after.saves.writeBack("user-1");
    await after.saves.writeBack("user-2");
    expect(after.attempts).toEqual([]);
    after.account.uid = "user-1";
    await after.saves.writeBack("user-1");
    expect(after.db.get("user-1/s1")?.summaryStatus).toBe("complete");
    expect(storage.size).toBe(0);
  });

  it("goes on saving when the journal cannot be written", async () => {
    const p = page(new Map(), {
      storage: {
        getItem: () => "not json",
        setItem: () => {
          throw new Error("QuotaExceededError");
        },
        removeItem: () => {},
        length: 0,
        key: () => null,
      },
    });
    await p.saves.save("user-1", record("s1"));
    await p.saves.save("user-1", record("s2"));
    expect([...p.db.keys()]).toEqual(["user-1/s1", "user-1/s2"]);
    expect(p.warnings).toEqual([["session journal unavailable", expect.any(Error)]]);
  });

  it("in full storage drops the older entry of a session whose newer record does not fit, and says so once", async () => {
    const storage = new Map<string, string>();
    // Room for about 200 lines; the rest of the origin's storage is taken.
    const local = localStorageOver(storage, 14_000);
    const p = page(storage, { storage: local.kv });
    p.failures.push(...Array.from({ length: 5 }, () => new Error("offline")));
    p.saves.keep("user-1", spoken("s1", 30));
    expect(p.journal().s1.segments.map((s) => s.id)).toEqual(["seg-0", "seg-10", "seg-20"]);
    for (const lines of [250, 260, 270]) p.saves.keep("user-1", spoken("s1", lines));
    // Not the 30-line record: nothing, which the database's record can never be older than.
    expect(p.journal()).toEqual({});
    expect(p.warnings).toEqual([["session journal unavailable", expect.any(DOMException)]]);
    expect(p.exceptions).toEqual([expect.any(DOMException)]);
    // A smaller session of the same account is still kept.
    p.saves.keep("user-1", spoken("s2", 20));
    expect(Object.keys(p.journal())).toEqual(["s2"]);
  });

  it("writes a kept record back only when it is ahead of the database's", async () => {
    const storage = new Map<string, string>();
    const db = new Map<string, NoteSession>();
    const crashed = page(storage, { retryDelaysMs: [] }, db);
    crashed.account.uid = null; // signed out: nothing reaches the database
    crashed.saves.keep("user-1", spoken("behind", 5));
    crashed.saves.keep("user-1", spoken("ahead", 40));
    crashed.saves.keep("user-1", spoken("finished", 40, "processing"));
    crashed.saves.keep("user-1", spoken("new", 3));
    // Another run went on with these sessions and saved them.
    db.set("user-1/behind", spoken("behind", 30));
    db.set("user-1/ahead", spoken("ahead", 30));
    db.set("user-1/finished", { ...spoken("finished", 40), summaryStatus: "complete", summary: "## Minutes" });

    const next = page(storage, {}, db);
    await next.saves.writeBack("user-1");
    expect(next.attempts.map((a) => a.record.id).sort()).toEqual(["ahead", "new"]);
    expect(db.get("user-1/behind")).toEqual(spoken("behind", 30));
    expect(db.get("user-1/ahead")).toEqual(spoken("ahead", 40));
    expect(db.get("user-1/finished")?.summaryStatus).toBe("complete");
    expect(storage.size).toBe(0);
  });

  it("keeps a growing transcript by writing only what changed, and reads back exactly the last record", async () => {
    const storage = new Map<string, string>();
    const local = localStorageOver(storage);
    const p = page(storage, { storage: local.kv });
    p.account.uid = null;
    let kept = record("s1");
    let wholeRecords = 0;
    for (let i = 1; i <= 600; i++) {
      const segments = kept.segments.map((s) => ({ ...s }));
      // Every 50 changes a new segment; otherwise the last one grows.
      if (i % 50 === 0)
        segments.push({ id: `seg-${i}`, text: `new ${i}`, role: "them", timestamp: "t", isFinal: true });
      else segments[segments.length - 1].text += ` word${i} é€ and more`;
      const answers =
        i % 200 === 0
          ? [
              ...kept.answers,
              {
                id: `a${i}`,
                question: "q?",
                answer: "a".repeat(3000),
                provider: "gemini",
                latencyMs: 5,
                timestamp: "t",
                sources: [],
              },
            ]
          : kept.answers;
      kept = { ...kept, segments, answers };
      wholeRecords += JSON.stringify(kept).length;
      p.saves.keep("user-1", kept);
    }
    // A changed word inside the text, and a segment gone: still read back whole.
    kept = {
      ...kept,
      segments: kept.segments
        .slice(0, -1)
        .map((s, i) => (i === 0 ? { ...s, text: s.text.replace("word3", "WORD3") } : s)),
    };
    p.saves.keep("user-1", kept);
    expect(p.journal()).toEqual({ s1: kept });
    // About one page of text (1,024 characters) a change, where whole records would be far more.
    expect(local.written() / 601).toBeLessThan(1_324);
    expect(local.written()).toBeLessThan(wholeRecords / 10);
  });

  it("asks once more for the minutes of a record the program left processing, at the next sign-in", async () => {
    const storage = new Map<string, string>();
    const db = new Map<string, NoteSession>();
    const ended = page(storage, {}, db);
    for (const id of ["s1", "s2", "s3"]) {
      ended.saves.minutesBegun("user-1", id, { provider: "openai", contextName: "General" });
      await ended.saves.save("user-1", spoken(id, 12, "processing"));
    }
    // The program ends here, while the minutes are asked for.

    const next = page(storage, {}, db);
    next.minutesAnswers.push("## Minutes of s1", new Error("AI error (500): busy"));
    // s3 was asked for once more already, and that run ended too: it is marked failed without a third try.
    const owed = JSON.parse(storage.get("quorix_minutes_owed_v1:user-1")!);
    storage.set("quorix_minutes_owed_v1:user-1", JSON.stringify({ ...owed, s3: { ...owed.s3, retried: true } }));

    await next.saves.writeBack("user-1");
    expect(next.minutesAsked.map((r) => r.id)).toEqual(["s1", "s2"]);
    expect(next.minutesAsked[0].segments).toEqual(spoken("s1", 12).segments);
    expect(db.get("user-1/s1")).toMatchObject({ summaryStatus: "complete", summary: "## Minutes of s1" });
    expect(db.get("user-1/s2")).toMatchObject({ summaryStatus: "failed", summary: null });
    expect(db.get("user-1/s3")).toMatchObject({ summaryStatus: "failed" });
    expect(storage.has("quorix_minutes_owed_v1:user-1")).toBe(false);
    await next.saves.writeBack("user-1");
    expect(next.minutesAsked).toHaveLength(2);
  });

  it("leaves minutes that this page is still asking for to this page", async () => {
    const storage = new Map<string, string>();
    const p = page(storage);
    p.saves.minutesBegun("user-1", "s1", { provider: "openai", contextName: "General" });
    await p.saves.save("user-1", spoken("s1", 12, "processing"));
    await p.saves.writeBack("user-1");
    expect(p.minutesAsked).toEqual([]);
    p.saves.minutesEnded("user-1", "s1");
    expect(storage.has("quorix_minutes_owed_v1:user-1")).toBe(false);
  });
});

describe("the journal leaves nothing behind", () => {
  it.each(["keep", "save"] as const)(
    "a %s that storage refuses leaves no piece of its record, so the journal goes on keeping what fits",
    async (how) => {
      const storage = new Map<string, string>();
      // Room for about 200 lines; the rest of the origin's storage is taken.
      const local = localStorageOver(storage, 14_000);
      const p = page(storage, { storage: local.kv });
      const piecesOf = (id: string) => [...storage.keys()].filter((key) => key.includes(id));
      for (let i = 1; i <= 4; i++) {
        // One long stretch of speech: sixteen pages of text in one segment.
        const big = { ...record(`big-${i}`, how === "save" ? "complete" : "notStarted") };
        big.segments = [{ ...big.segments[0], text: "and so on ".repeat(1_600) }];
        if (how === "keep") p.saves.keep("user-1", big);
        else await p.saves.save("user-1", big);
        expect(piecesOf(`big-${i}`)).toEqual([]);
        p.saves.keep("user-1", spoken(`small-${i}`, 30));
      }
      expect(Object.keys(p.journal()).sort()).toEqual(["small-1", "small-2", "small-3", "small-4"]);
      expect(p.warnings).toEqual([["session journal unavailable", expect.any(DOMException)]]);
    },
  );

  it("the next sign-in removes the pieces of a program that ended in the middle of a first write", async () => {
    const storage = new Map<string, string>();
    /** Storage of a program that ends after its fifth write: nothing of it reaches storage any more. */
    class EndsAfterFiveWrites extends MemoryStorage {
      private left = 5;
      override setItem(key: string, value: string): void {
        if (this.left-- <= 0) throw new Error("the program has ended");
        super.setItem(key, value);
      }
      override removeItem(key: string): void {
        if (this.left <= 0) throw new Error("the program has ended");
        super.removeItem(key);
      }
    }
    const ended = page(storage, { storage: new EndsAfterFiveWrites(storage) });
    ended.account.uid = null;
    ended.saves.keep("user-1", spoken("s1", 30));
    expect(storage.size).toBe(5);

    const next = page(storage);
    await next.saves.writeBack("user-1");
    expect(storage.size).toBe(0);
    expect(next.attempts).toEqual([]);
  });
});

describe("a deleted session stays deleted", () => {
  it("deleting removes the entry and the minutes owed, stops the saves under way, and no write-back brings it back", async () => {
    const storage = new Map<string, string>();
    const db = new Map<string, NoteSession>();
    const p = page(storage, {}, db);
    // s1: its final save fails while an earlier one is in the database.
    await p.saves.save("user-1", spoken("s1", 12, "processing"));
    p.failures.push(...Array.from({ length: 20 }, () => new Error("offline")));
    void p.saves.save("user-1", { ...spoken("s1", 12), summaryStatus: "complete", summary: "## Minutes" });
    await vi.advanceTimersByTimeAsync(2_000);
    // s2: the minutes are owed.
    p.failures.length = 0;
    p.saves.minutesBegun("user-1", "s2", { provider: "openai", contextName: "General" });
    await p.saves.save("user-1", spoken("s2", 12, "processing"));
    p.failures.push(...Array.from({ length: 20 }, () => new Error("offline")));
    const attempts = p.attempts.length;

    // The user deletes both, as the sessions list does.
    for (const id of ["s1", "s2"]) {
      await p.saves.forget("user-1", id);
      db.delete(`user-1/${id}`);
    }
    expect(storage.size).toBe(0);
    p.failures.length = 0;
    await vi.advanceTimersByTimeAsync(120_000);
    expect(p.attempts).toHaveLength(attempts);

    const next = page(storage, {}, db);
    await next.saves.writeBack("user-1");
    expect(db.size).toBe(0);
    expect(next.minutesAsked).toEqual([]);
  });

  it("a record that the database held and no longer holds was deleted elsewhere: a write-back does not bring it back", async () => {
    const storage = new Map<string, string>();
    const db = new Map<string, NoteSession>();
    const p = page(storage, { retryDelaysMs: [] }, db);
    await p.saves.save("user-1", spoken("s1", 12, "processing"));
    p.failures.push(new Error("offline"));
    await p.saves.save("user-1", { ...spoken("s1", 12), summaryStatus: "complete", summary: "## Minutes" });
    expect(Object.keys(p.journal())).toEqual(["s1"]);
    // Deleted through the web portal.
    db.delete("user-1/s1");

    const next = page(storage, {}, db);
    await next.saves.writeBack("user-1");
    expect(db.size).toBe(0);
    expect(storage.size).toBe(0);
  });
});

describe("programs side by side", () => {
  it("a sign-in in a second program leaves alone what the first holds, and takes it once the first has ended", async () => {
    const storage = new Map<string, string>();
    const db = new Map<string, NoteSession>();
    let firstRuns = true;
    const first = page(
      storage,
      { programId: "first", setTimeout: (callback, ms) => setTimeout(() => firstRuns && callback(), ms) },
      db,
    );
    await first.saves.save("user-1", spoken("live", 10));
    first.saves.keep("user-1", spoken("live", 20));
    first.saves.minutesBegun("user-1", "ending", { provider: "openai", contextName: "General" });
    await first.saves.save("user-1", spoken("ending", 12, "processing"));
    const before = new Map(storage);

    const second = page(storage, { programId: "second" }, db);
    await second.saves.writeBack("user-1");
    expect(storage).toEqual(before);
    expect(second.attempts).toEqual([]);
    expect(second.minutesAsked).toEqual([]);

    // The first goes on, and then ends without a word.
    await vi.advanceTimersByTimeAsync(25_000);
    first.saves.keep("user-1", spoken("live", 30));
    await vi.advanceTimersByTimeAsync(25_000);
    expect(second.attempts).toEqual([]);
    firstRuns = false;

    // The second looks again once the first's marks have lapsed.
    await vi.advanceTimersByTimeAsync(30_000);
    expect(db.get("user-1/live")).toEqual(spoken("live", 30));
    expect(second.minutesAsked.map((r) => r.id)).toEqual(["ending"]);
    expect(db.get("user-1/ending")).toMatchObject({ summaryStatus: "complete", summary: "## Minutes" });
    expect(storage.size).toBe(0);
  });
});
