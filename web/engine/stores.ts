/**
 * The signed-in user's session records and knowledge documents in the
 * document database. Nothing is kept here: every call reads or writes
 * afresh, and every failure reaches the caller.
 */
import {
  deleteDocument,
  mergeDocument,
  queryOrderedDescending,
  readCollection,
  readDocument,
  serverTimestamp,
  type DocPath,
} from "../shell/cloud";
import type { DocChunk, KnowledgeDoc, NoteSession, SummaryStatus } from "./records";

/**
 * A session record as listed, with the id of the database document it was
 * read from. The record's own `id` is what other clients wrote and may
 * differ from the document id; deletes use `docId`.
 */
export interface ListedSession {
  docId: string;
  session: NoteSession;
}

const EPOCH_ISO = "1970-01-01T00:00:00.000Z";
const SUMMARY_STATUSES: readonly SummaryStatus[] = ["notStarted", "processing", "complete", "failed"];

/** The collection users/{uid}/sessions. */
export function sessionsCollection(uid: string): DocPath {
  return ["users", uid, "sessions"];
}

function sessionDoc(uid: string, sessionId: string): DocPath {
  return [...sessionsCollection(uid), sessionId];
}

/**
 * Merge-writes the record's eleven fields plus `updatedAt` (server time) to
 * users/{uid}/sessions/{id}. Fields the document holds beyond these stay.
 */
export async function saveSession(uid: string, session: NoteSession): Promise<void> {
  await mergeDocument(sessionDoc(uid, session.id), {
    id: session.id,
    title: session.title,
    startedAt: session.startedAt,
    description: session.description,
    selectedDocIds: session.selectedDocIds,
    endedAt: session.endedAt,
    segments: session.segments,
    answers: session.answers,
    summary: session.summary,
    summaryStatus: session.summaryStatus,
    audioPath: session.audioPath,
    updatedAt: serverTimestamp(),
  });
}

/** Deletes users/{uid}/sessions/{docId}: pass the `docId` of a listed session. */
export async function deleteSession(uid: string, docId: string): Promise<void> {
  await deleteDocument(sessionDoc(uid, docId));
}

// Values written by other clients in other forms: texts stay texts, the
// database's timestamps become ISO texts, anything else takes the default.
function text<F extends string | null>(value: unknown, fallback: F): string | F {
  if (typeof value === "string") return value;
  if (value && typeof (value as { toDate?: unknown }).toDate === "function") {
    try {
      return (value as { toDate(): Date }).toDate().toISOString();
    } catch {
      return fallback;
    }
  }
  return fallback;
}

function textOrNull(value: unknown): string | null {
  return text(value, null);
}

function list<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

function normalizeSession(docId: string, data: Record<string, unknown>): NoteSession {
  const status = data.summaryStatus;
  return {
    id: text(data.id, docId),
    title: text(data.title, "Session"),
    startedAt: text(data.startedAt, EPOCH_ISO),
    description: text(data.description, ""),
    selectedDocIds: list<string>(data.selectedDocIds),
    endedAt: textOrNull(data.endedAt),
    segments: list(data.segments),
    answers: list(data.answers),
    summary: textOrNull(data.summary),
    summaryStatus: SUMMARY_STATUSES.includes(status as SummaryStatus) ? (status as SummaryStatus) : "notStarted",
    audioPath: textOrNull(data.audioPath),
  };
}

/** The record stored at users/{uid}/sessions/{id}, read as `listSessions` reads it; null when there is none. */
export async function loadSession(uid: string, id: string): Promise<NoteSession | null> {
  const data = await readDocument(sessionDoc(uid, id));
  return data ? normalizeSession(id, data) : null;
}

/**
 * The user's sessions, newest first by `startedAt` (one ordered query, no
 * limit; documents without `startedAt` are not returned by it).
 */
export async function listSessions(uid: string): Promise<ListedSession[]> {
  const docs = await queryOrderedDescending(sessionsCollection(uid), "startedAt");
  return docs.map(({ id, data }) => ({ docId: id, session: normalizeSession(id, data) }));
}

function normalizeKnowledgeDoc(docId: string, data: Record<string, unknown>): KnowledgeDoc {
  const fileName = text(data.fileName, "");
  const chunkCount = data.chunkCount;
  return {
    id: docId,
    title: text(data.title, fileName || docId),
    fileName,
    createdAt: text(data.createdAt, ""),
    chunkCount: typeof chunkCount === "number" && Number.isFinite(chunkCount) ? chunkCount : 0,
  };
}

/** Every knowledge document of the user, newest `createdAt` first, undated last. */
export async function listKnowledgeDocs(uid: string): Promise<KnowledgeDoc[]> {
  const docs = (await readCollection(["users", uid, "docs"])).map(({ id, data }) => normalizeKnowledgeDoc(id, data));
  return docs.sort((a, b) => {
    if (!a.createdAt || !b.createdAt) return (a.createdAt ? 0 : 1) - (b.createdAt ? 0 : 1);
    return b.createdAt.localeCompare(a.createdAt);
  });
}

/**
 * The chunks of the given documents, one document after the other in the
 * given order; chunks without text are skipped. A failed read fails the
 * whole call.
 */
export async function loadDocChunks(uid: string, docIds: readonly string[]): Promise<DocChunk[]> {
  const chunks: DocChunk[] = [];
  for (const docId of docIds) {
    for (const { id, data } of await readCollection(["users", uid, "docs", docId, "chunks"])) {
      if (typeof data.text !== "string" || data.text === "") continue;
      chunks.push({ id, docId: text(data.docId, docId), docTitle: text(data.docTitle, ""), text: data.text });
    }
  }
  return chunks;
}
