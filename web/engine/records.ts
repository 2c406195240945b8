/**
 * The records of the live side, as they are stored under users/{uid} and
 * read by the web portal and the mobile app of the same account: field
 * names and value forms here are a shared format.
 */

/** The state of a session's minutes of meeting. */
export type SummaryStatus = "notStarted" | "processing" | "complete" | "failed";

/** One stretch of transcript. This program writes role "them" and isFinal true. */
export interface TranscriptSegment {
  id: string;
  text: string;
  /** "them", "you" or "system". */
  role: string;
  /** ISO time when the stretch began. */
  timestamp: string;
  isFinal: boolean;
}

/** One answer given during a session. */
export interface SavedAnswer {
  id: string;
  question: string;
  answer: string;
  provider: string;
  latencyMs: number;
  timestamp: string;
  /** Distinct titles of the document chunks the answer used (at most two). */
  sources: string[];
}

/**
 * One live session, users/{uid}/sessions/{id}. Exactly these eleven fields
 * are written (plus the server's `updatedAt`) and read back.
 */
export interface NoteSession {
  id: string;
  title: string;
  startedAt: string;
  description: string;
  selectedDocIds: string[];
  endedAt: string | null;
  segments: TranscriptSegment[];
  answers: SavedAnswer[];
  summary: string | null;
  summaryStatus: SummaryStatus;
  audioPath: string | null;
}

/** A knowledge document uploaded through another client (read only). */
export interface KnowledgeDoc {
  id: string;
  title: string;
  fileName: string;
  createdAt: string;
  chunkCount: number;
}

/** One indexed piece of a knowledge document (read only). */
export interface DocChunk {
  id: string;
  docId: string;
  docTitle: string;
  text: string;
}

/** The label of a speaker role: "You", "System", else "Them". Not translated. */
export function speakerLabel(role: string | null | undefined): string {
  if (role === "you") return "You";
  if (role === "system") return "System";
  return "Them";
}

/** The final segments as "Label: text" lines joined by line feeds. */
export function transcriptToText(session: Pick<NoteSession, "segments">): string {
  return session.segments
    .filter((segment) => segment.isFinal === true)
    .map((segment) => `${speakerLabel(segment.role)}: ${segment.text}`)
    .join("\n");
}

/**
 * The session's length in whole minutes (halves round up, never below 0);
 * an unfinished session counts up to `now`. Unparsable times give 0.
 */
export function sessionDurationMinutes(
  session: Pick<NoteSession, "startedAt" | "endedAt">,
  now: number = Date.now(),
): number {
  const start = Date.parse(session.startedAt);
  const end = session.endedAt ? Date.parse(session.endedAt) : now;
  if (Number.isNaN(start) || Number.isNaN(end)) return 0;
  return Math.max(0, Math.floor((end - start) / 60_000 + 0.5));
}
