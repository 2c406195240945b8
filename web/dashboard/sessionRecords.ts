/**
 * Session records as the dashboard shows them. Records come from every
 * client of the account, so a field may be missing or of another type than
 * this program writes (a numeric title, no answers, a segment without
 * text, a database timestamp where a time text belongs). `readableSession`
 * turns any record into one whose every field has its declared type, with
 * blanks where nothing usable was stored, so that the views and the export
 * never meet a surprise.
 */
import type { NoteSession, SavedAnswer, SummaryStatus, TranscriptSegment } from "../engine";

type Loose = Record<string, unknown>;

function isObject(value: unknown): value is Loose {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Text as stored; numbers and booleans as written; anything else blank. */
function text(value: unknown): string {
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
  return "";
}

/** An ISO time text from a time text, a database timestamp, a Date or epoch milliseconds. */
function timeText(value: unknown): string {
  if (typeof value === "string") return value;
  let ms = Number.NaN;
  if (typeof value === "number") ms = value;
  else if (value instanceof Date) ms = value.getTime();
  else if (isObject(value)) {
    if (typeof value.toMillis === "function") ms = Number((value.toMillis as () => unknown)());
    else if (typeof value.seconds === "number")
      ms = value.seconds * 1000 + (typeof value.nanoseconds === "number" ? value.nanoseconds / 1e6 : 0);
  }
  return Number.isFinite(ms) && Math.abs(ms) <= 8.64e15 ? new Date(ms).toISOString() : "";
}

function textList(value: unknown): string[] {
  return Array.isArray(value) ? value.filter((v): v is string => typeof v === "string") : [];
}

const STATUSES: readonly SummaryStatus[] = ["notStarted", "processing", "complete", "failed"];

function readableSegment(raw: Loose): TranscriptSegment {
  return {
    id: text(raw.id),
    text: text(raw.text),
    role: text(raw.role),
    timestamp: timeText(raw.timestamp),
    isFinal: raw.isFinal === true,
  };
}

/** `latencyMs` is NaN when the record holds no usable number. */
function readableAnswer(raw: Loose): SavedAnswer {
  const latency = typeof raw.latencyMs === "string" && raw.latencyMs.trim() !== "" ? Number(raw.latencyMs) : raw.latencyMs;
  return {
    id: text(raw.id),
    question: text(raw.question),
    answer: text(raw.answer),
    provider: text(raw.provider),
    latencyMs: typeof latency === "number" && Number.isFinite(latency) ? latency : Number.NaN,
    timestamp: timeText(raw.timestamp),
    sources: textList(raw.sources),
  };
}

export function readableSession(record: NoteSession): NoteSession {
  const raw = (isObject(record) ? record : {}) as Loose;
  const ended = raw.endedAt === null || raw.endedAt === undefined ? null : timeText(raw.endedAt) || null;
  return {
    id: text(raw.id),
    title: text(raw.title),
    startedAt: timeText(raw.startedAt),
    description: text(raw.description),
    selectedDocIds: textList(raw.selectedDocIds),
    endedAt: ended,
    segments: Array.isArray(raw.segments) ? raw.segments.filter(isObject).map(readableSegment) : [],
    answers: Array.isArray(raw.answers) ? raw.answers.filter(isObject).map(readableAnswer) : [],
    summary: typeof raw.summary === "string" ? raw.summary : null,
    summaryStatus: STATUSES.includes(raw.summaryStatus as SummaryStatus)
      ? (raw.summaryStatus as SummaryStatus)
      : "notStarted",
    audioPath: typeof raw.audioPath === "string" ? raw.audioPath : null,
  };
}

/** "{latency} ms · {provider}", leaving out whichever of the two the record lacks. */
export function answerMeta(answer: SavedAnswer): string {
  const parts: string[] = [];
  if (Number.isFinite(answer.latencyMs)) parts.push(`${answer.latencyMs} ms`);
  if (answer.provider !== "") parts.push(answer.provider);
  return parts.join(" · ");
}

/**
 * How long after a session ended its minutes can still be on the way: the
 * controller gives up on the minutes after 120 s and then saves "failed";
 * the margin covers its save retries.
 */
export const MINUTES_GIVE_UP_MS = 120_000 + 5 * 60_000;

/**
 * The state of the minutes as shown: a record left in "processing" (the
 * program ended while the minutes were being written) counts as failed once
 * its end lies further back than the minutes could take.
 */
export function shownSummaryStatus(session: NoteSession, now: number = Date.now()): SummaryStatus {
  if (session.summaryStatus !== "processing") return session.summaryStatus;
  const since = Date.parse(session.endedAt || session.startedAt);
  return !Number.isNaN(since) && now - since > MINUTES_GIVE_UP_MS ? "failed" : "processing";
}
