/**
 * The live-session engine: the records and stores of the live side.
 *
 * Listed sessions come as `ListedSession` ({ docId, session }): `session` is
 * the eleven-field record exactly as other clients read it, and `docId` the
 * id of the database document it was read from. Delete with that `docId`:
 * a record's own `id` may differ from its document's.
 */
export type { DocChunk, KnowledgeDoc, NoteSession, SavedAnswer, SummaryStatus, TranscriptSegment } from "./records";
export { sessionDurationMinutes, speakerLabel, transcriptToText } from "./records";
export type { ListedSession } from "./stores";
export { deleteSession, listKnowledgeDocs, listSessions, loadDocChunks, saveSession, sessionsCollection } from "./stores";
