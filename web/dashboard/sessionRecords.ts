/**
 * How the dashboard shows parts of a session record (records come read by
 * the engine's `readSessionRecord`, every field of its declared type).
 */
import type { NoteSession, SavedAnswer, SummaryStatus } from "../engine";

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
