/**
 * The records of the live side, as they are stored under users/{uid} and
 * read by the web portal and the mobile app of the same account: field
 * names and value forms here are a shared format. Each record is read from
 * the database in one place, here: `readSessionRecord`,
 * `readKnowledgeDoc`, `readDocChunk`.
 */

/** The states of a session's minutes of meeting. */
export const SUMMARY_STATUSES = ["notStarted", "processing", "complete", "failed"] as const;
export type SummaryStatus = (typeof SUMMARY_STATUSES)[number];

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

// ------------------------------------------------------------------ reading

// Records come from every client of the account, so a field may be missing
// or of another type than this program writes (a numeric title, a segment
// without text, a database timestamp where a time text belongs). Reading
// gives every field its declared type: a missing or null field its default,
// texts as stored, numbers and booleans as written, times from any of the
// database's forms as ISO texts, anything else the default.

type Loose = Record<string, unknown>;

const EPOCH_ISO = "1970-01-01T00:00:00.000Z";

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Text as stored; numbers and booleans as written; else `fallback`. */
function text<F extends string | null>(value: unknown, fallback: F): string | F {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  return fallback;
}

/** An ISO time text from a time text, a database timestamp, a Date or epoch milliseconds; else `fallback`. */
function timeText<F extends string | null>(value: unknown, fallback: F): string | F {
  if (typeof value === "string") return value;
  let ms = Number.NaN;
  if (typeof value === "number") ms = value;
  else if (value instanceof Date) ms = value.getTime();
  else if (isObject(value)) {
    if (typeof value.toMillis === "function") ms = Number((value.toMillis as () => unknown)());
    else if (typeof value.seconds === "number")
      ms = value.seconds * 1000 + (typeof value.nanoseconds === "number" ? value.nanoseconds / 1e6 : 0);
  }
  return Number.isFinite(ms) && Math.abs(ms) <= 8.64e15 ? new Date(ms).toISOString() : fallback;
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

function objects(value: unknown): Loose[] {
  return Array.isArray(value) ? value.filter(isObject) : [];
}

function readSegment(raw: Loose): TranscriptSegment {
  return {
    id: text(raw.id, ""),
    text: text(raw.text, ""),
    role: text(raw.role, ""),
    timestamp: timeText(raw.timestamp, ""),
    isFinal: raw.isFinal === true,
  };
}

/** `latencyMs` is NaN when the record holds no usable number. */
function readAnswer(raw: Loose): SavedAnswer {
  const latency =
    typeof raw.latencyMs === "string" && raw.latencyMs.trim() !== "" ? Number(raw.latencyMs) : raw.latencyMs;
  return {
    id: text(raw.id, ""),
    question: text(raw.question, ""),
    answer: text(raw.answer, ""),
    provider: text(raw.provider, ""),
    latencyMs: typeof latency === "number" && Number.isFinite(latency) ? latency : Number.NaN,
    timestamp: timeText(raw.timestamp, ""),
    sources: textList(raw.sources),
  };
}

/**
 * A session record as stored at users/{uid}/sessions/{docId}, with exactly
 * the eleven fields; `docId` stands in for a missing `id`. A missing or null
 * title reads as "Session" (an empty one stays empty), a missing start as the
 * Unix epoch. Reading a record read before gives the same record.
 */
export function readSessionRecord(data: unknown, docId = ""): NoteSession {
  const raw = isObject(data) ? data : {};
  const status = raw.summaryStatus;
  return {
    id: text(raw.id, docId),
    title: text(raw.title, "Session"),
    startedAt: timeText(raw.startedAt, EPOCH_ISO),
    description: text(raw.description, ""),
    selectedDocIds: textList(raw.selectedDocIds),
    endedAt: timeText(raw.endedAt, null),
    segments: objects(raw.segments).map(readSegment),
    answers: objects(raw.answers).map(readAnswer),
    summary: typeof raw.summary === "string" ? raw.summary : null,
    summaryStatus: SUMMARY_STATUSES.includes(status as SummaryStatus) ? (status as SummaryStatus) : "notStarted",
    audioPath: typeof raw.audioPath === "string" ? raw.audioPath : null,
  };
}

/** A knowledge document as stored at users/{uid}/docs/{docId}. */
export function readKnowledgeDoc(data: Loose, docId: string): KnowledgeDoc {
  const fileName = text(data.fileName, "");
  const chunkCount = data.chunkCount;
  return {
    id: docId,
    title: text(data.title, fileName || docId),
    fileName,
    createdAt: timeText(data.createdAt, ""),
    chunkCount: typeof chunkCount === "number" && Number.isFinite(chunkCount) ? chunkCount : 0,
  };
}

/** A chunk as stored at users/{uid}/docs/{docId}/chunks/{id}; null for one without text, which is not loaded. */
export function readDocChunk(data: Loose, id: string, docId: string): DocChunk | null {
  if (typeof data.text !== "string" || data.text === "") return null;
  return { id, docId: text(data.docId, docId), docTitle: text(data.docTitle, ""), text: data.text };
}
