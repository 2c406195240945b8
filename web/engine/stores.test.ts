// @vitest-environment node
// The stores through the real SDK against the local cloud's database.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startSignedInCloud, type LocalCloud } from "../test/localCloud";
import type { NoteSession } from "./records";
import { isTooLargeError } from "./saves";

type Stores = typeof import("./stores");

let cloud: LocalCloud;
let stores: Stores;
const uid = `stores-user-${process.pid}`;
const base = `users/${uid}`;

interface AdminDocument {
  id: string;
  data: Record<string, unknown>;
}

async function storedSessions(): Promise<AdminDocument[]> {
  return (await cloud.admin<{ documents: AdminDocument[] }>("GET", `/documents?path=${base}/sessions`)).documents;
}

const SEED_DOCS = [
  {
    id: "doc-b",
    title: "Kubernetes notes",
    fileName: "k8s.md",
    createdAt: "2025-02-01T09:00:00.000Z",
    chunks: [
      { id: "c2", text: "Second chunk" },
      { id: "c1", text: "First chunk" },
      { id: "c3", text: "" },
      { id: "c4", docTitle: "Renamed", docId: "elsewhere", text: "Kept as stored" },
    ],
  },
  {
    id: "doc-a",
    title: "CV",
    fileName: "cv.pdf",
    createdAt: "2025-03-01T09:00:00.000Z",
    chunks: [{ id: "x", text: "Go and Rust" }],
  },
];

const SEED_DOCUMENTS = {
  [`${base}/docs/doc-c`]: { createdAt: "" },
  [`${base}/docs/doc-d`]: { fileName: "only-file.txt" },
  [`${base}/docs/doc-e`]: { title: "Old", createdAt: "2024-12-31T23:59:59.000Z", chunkCount: 7 },
  [`${base}/docs/doc-a/chunks/y`]: { text: "Written without its document" },
};

beforeAll(async () => {
  ({ cloud } = await startSignedInCloud("stores", { uid, docs: SEED_DOCS }, SEED_DOCUMENTS));
  // Refusals are expected here; keep the SDK's own logging quiet.
  (await import("firebase/firestore/lite")).setLogLevel("silent");
  stores = await import("./stores");
});

afterAll(async () => {
  await cloud?.stop();
});

function record(id: string, overrides: Partial<NoteSession> = {}): NoteSession {
  return {
    id,
    title: "Interview session",
    startedAt: "2025-04-01T10:00:00.000Z",
    description: "",
    selectedDocIds: ["doc-a"],
    endedAt: null,
    segments: [
      { id: "s1", text: "What is a pod?", role: "them", timestamp: "2025-04-01T10:00:01.000Z", isFinal: true },
      { id: "s2", text: "It runs containers.", role: "them", timestamp: "2025-04-01T10:00:09.000Z", isFinal: true },
    ],
    answers: [],
    summary: null,
    summaryStatus: "notStarted",
    audioPath: null,
    ...overrides,
  };
}

describe("session records", () => {
  it("merge-writes the eleven fields with a server time, keeps foreign fields, replaces lists whole", async () => {
    await cloud.admin("POST", "/seed", {
      documents: { [`${base}/sessions/merge-1`]: { portalNote: "kept", title: "old" } },
    });
    await stores.saveSession(uid, record("merge-1"));
    const second = record("merge-1", {
      title: "Renamed",
      endedAt: "2025-04-01T10:30:00.000Z",
      segments: [
        { id: "s9", text: "Only one now", role: "them", timestamp: "2025-04-01T10:01:00.000Z", isFinal: true },
      ],
      answers: [
        {
          id: "a1",
          question: "Q",
          answer: "A",
          provider: "gemini",
          latencyMs: 812,
          timestamp: "2025-04-01T10:02:00.000Z",
          sources: ["CV"],
        },
      ],
      summary: "## Meeting overview",
      summaryStatus: "complete",
    });
    await stores.saveSession(uid, { ...second, extra: "never written" } as NoteSession);

    const stored = (await storedSessions()).find((d) => d.id === "merge-1")!;
    const { updatedAt, portalNote, ...fields } = stored.data;
    expect(portalNote).toBe("kept");
    expect(updatedAt).toMatch(/^\d{4}-\d{2}-\d{2}T/);
    expect(fields).toEqual(second);

    const listed = (await stores.listSessions(uid)).find((l) => l.docId === "merge-1")!;
    expect(listed.session).toEqual(second);
  });

  it("lists newest first with the documented defaults, and deletes by the document id", async () => {
    await cloud.admin("POST", "/seed", {
      documents: {
        [`${base}/sessions/no-title`]: { startedAt: "2025-05-03T00:00:00.000Z" },
        [`${base}/sessions/empty-title`]: { id: "empty-title", title: "", startedAt: "2025-05-02T00:00:00.000Z" },
        [`${base}/sessions/null-start`]: { id: "null-start", title: "Null", startedAt: null },
        [`${base}/sessions/no-start`]: { id: "no-start", title: "Never listed" },
        [`${base}/sessions/doc-x`]: {
          id: "written-by-portal",
          title: "Foreign id",
          startedAt: "2025-05-01T00:00:00.000Z",
        },
        [`${base}/sessions/written-by-portal`]: {
          id: "written-by-portal",
          title: "Twin",
          startedAt: "2020-01-01T00:00:00.000Z",
        },
      },
    });
    const listed = await stores.listSessions(uid);
    const ids = listed.map((l) => l.docId);
    expect(ids.slice(0, 3)).toEqual(["no-title", "empty-title", "doc-x"]);
    expect(ids.at(-1)).toBe("null-start");
    expect(ids).not.toContain("no-start");

    const byDoc = Object.fromEntries(listed.map((l) => [l.docId, l.session]));
    expect(byDoc["no-title"]).toEqual({
      id: "no-title",
      title: "Session",
      startedAt: "2025-05-03T00:00:00.000Z",
      description: "",
      selectedDocIds: [],
      endedAt: null,
      segments: [],
      answers: [],
      summary: null,
      summaryStatus: "notStarted",
      audioPath: null,
    });
    expect(byDoc["empty-title"].title).toBe("");
    expect(byDoc["null-start"].startedAt).toBe("1970-01-01T00:00:00.000Z");
    expect(byDoc["doc-x"].id).toBe("written-by-portal");

    // The listed record's own id names another document: the delete must
    // hit the document the record was read from.
    await stores.deleteSession(uid, "doc-x");
    const left = (await storedSessions()).map((d) => d.id);
    expect(left).not.toContain("doc-x");
    expect(left).toContain("written-by-portal");
  });

  it("refuses an id that would address another document", async () => {
    const before = (await storedSessions()).length;
    await expect(stores.deleteSession(uid, "merge-1/../x")).rejects.toThrow(/Invalid path segment/);
    await expect(stores.saveSession(uid, record("a/b"))).rejects.toThrow(/Invalid path segment/);
    await expect(stores.deleteSession(uid, "")).rejects.toThrow(/Invalid path segment/);
    expect((await storedSessions()).length).toBe(before);
  });

  it("passes on the refusal of a record over 1 MiB in a form the saves recognise", async () => {
    const huge = record("huge", {
      segments: [
        { id: "s", text: "x".repeat(1_100_000), role: "them", timestamp: "2025-04-01T10:00:00.000Z", isFinal: true },
      ],
    });
    const error = await stores.saveSession(uid, huge).then(
      () => null,
      (e: unknown) => e,
    );
    expect(isTooLargeError(error)).toBe(true);
    expect((await storedSessions()).map((d) => d.id)).not.toContain("huge");
  });

  it("passes database refusals on", async () => {
    await expect(stores.listSessions("someone-else")).rejects.toThrow(/permission/i);
  });
});

describe("knowledge documents", () => {
  it("lists newest first with defaults, undated last", async () => {
    const docs = await stores.listKnowledgeDocs(uid);
    expect(docs.map((d) => d.id)).toEqual(["doc-a", "doc-b", "doc-e", expect.any(String), expect.any(String)]);
    expect(
      docs
        .slice(3)
        .map((d) => d.id)
        .sort(),
    ).toEqual(["doc-c", "doc-d"]);
    const byId = Object.fromEntries(docs.map((d) => [d.id, d]));
    expect(byId["doc-c"]).toEqual({ id: "doc-c", title: "doc-c", fileName: "", createdAt: "", chunkCount: 0 });
    expect(byId["doc-d"].title).toBe("only-file.txt");
    expect(byId["doc-e"]).toMatchObject({ title: "Old", chunkCount: 7 });
    expect(byId["doc-b"]).toMatchObject({ title: "Kubernetes notes", fileName: "k8s.md", chunkCount: 4 });
  });

  it("loads chunks document by document in the given order, skipping empty texts", async () => {
    const chunks = await stores.loadDocChunks(uid, ["doc-b", "missing", "doc-a"]);
    expect(chunks).toEqual([
      { id: "c1", docId: "doc-b", docTitle: "Kubernetes notes", text: "First chunk" },
      { id: "c2", docId: "doc-b", docTitle: "Kubernetes notes", text: "Second chunk" },
      { id: "c4", docId: "elsewhere", docTitle: "Renamed", text: "Kept as stored" },
      { id: "x", docId: "doc-a", docTitle: "CV", text: "Go and Rust" },
      { id: "y", docId: "doc-a", docTitle: "", text: "Written without its document" },
    ]);
    expect(await stores.loadDocChunks(uid, [])).toEqual([]);
  });

  it("returns no partial list when one read fails", async () => {
    await expect(stores.loadDocChunks(uid, ["doc-b", "bad/id"])).rejects.toThrow();
  });
});
