/**
 * The segments of a session's record, made from the running transcript.
 * Each new form of the merged transcript grows the last segment when it
 * grew within `SEGMENT_JOIN_MS`, starts a new segment after a longer pause,
 * or, when the transcript changed shape rather than grew, rewrites the last
 * segment. Pure: every change gives a new track, its segments untouched.
 * A change costs what it adds: the transcript is compared with its previous
 * form from where they differ (as the engine tells it), never read whole.
 */
import {
  extendsIgnoringCase,
  startsWithIgnoringCase,
  transcriptEnds,
  withoutTrailingStops,
  type TranscriptChange,
} from "../audio";
import type { TranscriptSegment } from "./records";

export const SEGMENT_JOIN_MS = 5_000;

export interface SegmentTrack {
  /** The merged transcript the segments were made from. */
  readonly merged: string;
  readonly segments: readonly TranscriptSegment[];
  /** When the last segment last changed (ms since the epoch). */
  readonly lastAt: number;
}

export const NO_SEGMENTS: SegmentTrack = { merged: "", segments: [], lastAt: 0 };

function withLastText(segments: readonly TranscriptSegment[], text: string): TranscriptSegment[] {
  return [...segments.slice(0, -1), { ...segments[segments.length - 1], text }];
}

/**
 * The track once the transcript reads `merged` at `now`; `newId` names a new
 * segment; `change`, when the audio engine tells it, is how the transcript
 * came to read `merged`. The same track when the transcript did not change,
 * the same segments when the change added no words.
 */
export function trackSegments(
  track: SegmentTrack,
  merged: string,
  now: number,
  newId: () => string,
  change?: TranscriptChange | null,
): SegmentTrack {
  if (merged === track.merged) return track;
  const previous = track.merged;
  const { segments } = track;
  const ends = transcriptEnds(previous, merged, change);
  let added: string | null = null;
  if (previous && extendsIgnoringCase(ends)) {
    added = ends.end.slice(previous.length - ends.from).trim();
  } else {
    // The merge drops a trailing "." or "。" of the previous transcript
    // before it appends: that is growth too, not a change of shape.
    const baseEnd = withoutTrailingStops(ends.previousEnd);
    if (baseEnd !== "" && baseEnd !== ends.previousEnd) {
      if (extendsIgnoringCase({ ...ends, previousEnd: baseEnd })) added = ends.end.slice(baseEnd.length).trim();
    } else if (baseEnd === "" && ends.from > 0) {
      // The stops reach back before the stretch that changed: compare the forms whole.
      const previousBase = withoutTrailingStops(previous);
      if (previousBase && startsWithIgnoringCase(merged, previousBase))
        added = merged.slice(previousBase.length).trim();
    }
  }
  if (added === null) {
    added = merged.trim();
    if (previous && added && segments.length > 0)
      return { merged, segments: withLastText(segments, added), lastAt: now };
  }
  if (!added) return { ...track, merged };
  const last = segments[segments.length - 1];
  if (last && now - track.lastAt < SEGMENT_JOIN_MS) {
    // Segment texts and added words are trimmed: one blank joins them.
    return { merged, segments: withLastText(segments, last.text ? `${last.text} ${added}` : added), lastAt: now };
  }
  const segment: TranscriptSegment = {
    id: newId(),
    text: added,
    role: "them",
    timestamp: new Date(now).toISOString(),
    isFinal: true,
  };
  return { merged, segments: [...segments, segment], lastAt: now };
}
