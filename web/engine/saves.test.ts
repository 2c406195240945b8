// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { NoteSession } from "./records";
import { JOURNAL_KEY_PREFIX, SessionSaves, type KeyValueStore, type SessionSavesDeps } from "./saves";
import { deferred } from "../test/deferred";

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

/** A page: its storage outlives it, as local storage outlives a restart. */
function page(storage: Map<string, string>, overrides: Partial<SessionSavesDeps> = {}) {
  const kv: KeyValueStore = {
    getItem: (key) => storage.get(key) ?? null,
    setItem: (key, value) => void storage.set(key, value),
    removeItem: (key) => void storage.delete(key),
  };
  const attempts: { at: number; record: NoteSession }[] = [];
  const db = new Map<string, NoteSession>();
  const failures: unknown[] = [];
  const warnings: unknown[][] = [];
  const exceptions: unknown[] = [];
  const account = { uid: "user-1" as string | null };
  const saves = new SessionSaves({
    async save(uid, r) {
      attempts.push({ at: Date.now(), record: r });
      if (failures.length) throw failures.shift();
      db.set(`${uid}/${r.id}`, r);
    },
    currentUid: () => account.uid,
    storage: kv,
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    warn: (...data) => warnings.push(data),
    trackException: (error) => exceptions.push(error),
    ...overrides,
  });
  const journal = () => JSON.parse(storage.get(`${JOURNAL_KEY_PREFIX}user-1`) ?? "{}") as Record<string, NoteSession>;
  return { saves, attempts, db, failures, warnings, exceptions, account, journal };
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
    const saving = slow.saves.save("user-1", record("s1", "notStarted"));
    slow.saves.keep("user-1", { ...record("s1"), summary: "kept" });
    held.resolve();
    await saving;
    expect(p.db.get("user-1/s1")?.summary).toBeNull();
    expect(p.journal().s1.summary).toBe("kept");

    // A page that starts afresh writes it back.
    await p.saves.writeBack("user-1");
    expect(p.db.get("user-1/s1")?.summary).toBe("kept");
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
      },
    });
    await p.saves.save("user-1", record("s1"));
    await p.saves.save("user-1", record("s2"));
    expect([...p.db.keys()]).toEqual(["user-1/s1", "user-1/s2"]);
    expect(p.warnings).toEqual([["session journal unavailable", expect.any(Error)]]);
  });
});
