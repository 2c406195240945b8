// @vitest-environment node
// The cloud module against the local cloud: the vendor's SDK speaks its real
// wire protocol, so what is stored here is what the real service stores.
import { setLogLevel } from "firebase/firestore/lite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startLocalCloud, applyLocalCloudSettings, type LocalCloud } from "../test/localCloud";

type CloudModule = typeof import("./cloud");

let localCloud: LocalCloud;
let cloud: CloudModule;
let uid: string;

// Refused requests are expected below; the SDK would log each one.
setLogLevel("silent");

beforeAll(async () => {
  localCloud = await startLocalCloud();
  applyLocalCloudSettings(localCloud.info);
  cloud = await import("./cloud");
  const account = await cloud.createAccountWithPassword(`cloud-${Date.now()}@example.test`, "cloud-password");
  uid = account.uid;
}, 60_000);

afterAll(async () => {
  try {
    await cloud?.signOutAccount();
  } finally {
    await localCloud?.stop();
  }
});

/** What the local cloud stored, as plain JSON (timestamps as RFC 3339 text). */
async function stored(path: string): Promise<Record<string, unknown>> {
  const data = await localCloud.document(path);
  if (!data) throw new Error(`nothing stored at ${path}`);
  return data;
}

const isTimestampText = (value: unknown) => typeof value === "string" && !Number.isNaN(Date.parse(value));

describe("merge writes", () => {
  it("convert a server timestamp and an array union at every depth, and keep the fields not named", async () => {
    const path = ["users", uid, "sessions", "nested"];
    await cloud.mergeDocument(path, { meta: { tags: ["a"], kept: 1, deeper: { list: ["x"] } }, title: "t" });
    await cloud.mergeDocument(path, {
      updatedAt: cloud.serverTimestamp(),
      meta: {
        savedAt: cloud.serverTimestamp(),
        tags: cloud.arrayUnion("b", "a"),
        deeper: { at: cloud.serverTimestamp(), list: cloud.arrayUnion("y") },
      },
    });
    const data = await stored(path.join("/"));
    const meta = data.meta as Record<string, unknown>;
    expect(meta.tags).toEqual(["a", "b"]);
    expect(meta.kept).toBe(1);
    expect((meta.deeper as Record<string, unknown>).list).toEqual(["x", "y"]);
    expect([data.updatedAt, meta.savedAt, (meta.deeper as Record<string, unknown>).at].every(isTimestampText)).toBe(
      true,
    );
    expect(meta.savedAt).toBe(data.updatedAt); // one commit, one server time
    expect(data.title).toBe("t");

    const read = await cloud.readDocument(path);
    expect(typeof read?.meta.savedAt.toMillis).toBe("function");
  });

  it("refuse a transform inside a list instead of storing something else", async () => {
    const path = ["users", uid, "sessions", "listed"];
    await expect(cloud.mergeDocument(path, { answers: [{ at: cloud.serverTimestamp() }] })).rejects.toThrow();
    expect(await cloud.readDocument(path)).toBeNull();
  });

  it("store plain values inside lists and maps unchanged", async () => {
    const path = ["users", uid, "sessions", "plain"];
    const segments = [{ id: "s1", text: "Hello", isFinal: true, timestamp: "2025-01-01T10:00:00.000Z" }];
    await cloud.mergeDocument(path, { segments, answers: [], summary: null, config: { sources: ["d1"] } });
    expect(await stored(path.join("/"))).toEqual({ segments, answers: [], summary: null, config: { sources: ["d1"] } });
  });
});

describe("queries, collection reads and deletes", () => {
  const sessions = () => ["users", uid, "history"];

  beforeAll(async () => {
    const rows: Record<string, Record<string, unknown>> = {
      s1: { title: "old", startedAt: "2025-01-01T10:00:00.000Z" },
      s2: { title: "new", startedAt: "2025-03-01T10:00:00.000Z" },
      s3: { title: "middle", startedAt: "2025-02-01T10:00:00.000Z" },
      s4: { title: "never started" },
    };
    for (const [id, data] of Object.entries(rows)) await cloud.mergeDocument([...sessions(), id], data);
  });

  it("an ordered query is descending and leaves out documents without the field", async () => {
    const found = await cloud.queryOrderedDescending(sessions(), "startedAt");
    expect(found.map((d) => [d.id, d.data.title])).toEqual([
      ["s2", "new"],
      ["s3", "middle"],
      ["s1", "old"],
    ]);
  });

  it("a collection read returns every document with its id", async () => {
    const found = await cloud.readCollection(sessions());
    expect(found.map((d) => d.id).sort()).toEqual(["s1", "s2", "s3", "s4"]);
    expect(found.find((d) => d.id === "s4")?.data).toEqual({ title: "never started" });
  });

  it("a delete removes one document; deleting a missing one succeeds", async () => {
    await cloud.deleteDocument([...sessions(), "s3"]);
    await cloud.deleteDocument([...sessions(), "nothing-here"]);
    expect(await cloud.readDocument([...sessions(), "s3"])).toBeNull();
    expect((await cloud.readCollection(sessions())).map((d) => d.id).sort()).toEqual(["s1", "s2", "s4"]);
  });

  it("another account's records are refused", async () => {
    const other = ["users", "someone-else", "history"];
    await expect(cloud.readCollection(other)).rejects.toMatchObject({ code: "permission-denied" });
    await expect(cloud.queryOrderedDescending(other, "startedAt")).rejects.toMatchObject({ code: "permission-denied" });
    await expect(cloud.deleteDocument([...other, "s1"])).rejects.toMatchObject({ code: "permission-denied" });
  });
});
