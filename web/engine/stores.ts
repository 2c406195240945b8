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
import {
  readDocChunk,
  readKnowledgeDoc,
  readSessionRecord,
  type DocChunk,
  type KnowledgeDoc,
  type NoteSession,
} from "./records";

/**
 * A session record as listed, with the id of the database document it was
 * read from. The record's own `id` is what other clients wrote and may
 * differ from the document id; deletes use `docId`.
 */
export interface ListedSession {
  docId: string;
  session: NoteSession;
}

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

/** The record stored at users/{uid}/sessions/{id}, read as `listSessions` reads it; null when there is none. */
export async function loadSession(uid: string, id: string): Promise<NoteSession | null> {
  const data = await readDocument(sessionDoc(uid, id));
  return data ? readSessionRecord(data, id) : null;
}

/**
 * The user's sessions, newest first by `startedAt` (one ordered query, no
 * limit; documents without `startedAt` are not returned by it).
 */
export async function listSessions(uid: string): Promise<ListedSession[]> {
  const docs = await queryOrderedDescending(sessionsCollection(uid), "startedAt");
  return docs.map(({ id, data }) => ({ docId: id, session: readSessionRecord(data, id) }));
}

/** Every knowledge document of the user, newest `createdAt` first, undated last. */
export async function listKnowledgeDocs(uid: string): Promise<KnowledgeDoc[]> {
  const docs = (await readCollection(["users", uid, "docs"])).map(({ id, data }) => readKnowledgeDoc(data, id));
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
      const chunk = readDocChunk(data, id, docId);
      if (chunk) chunks.push(chunk);
    }
  }
  return chunks;
}
