/**
 * The overlay's transcript list: lines built from the controller's running
 * transcript as it grows. Display only; the controller keeps its own segments.
 */

/** Words that arrive within this time of the last line change join that line. */
export const LINE_JOIN_MS = 5_000;

export interface TranscriptLine {
  text: string;
  /** The local clock time when the line was started. */
  time: string;
}

export interface TranscriptLinesState {
  lines: TranscriptLine[];
  /** The transcript the lines were last built from. */
  previous: string;
  /** When (ms) a line was last created or extended. */
  lastChange: number;
}

export const EMPTY_LINES: TranscriptLinesState = { lines: [], previous: "", lastChange: 0 };

/** The current local time as the system shows it: hour and two-digit minute. */
export function clockTime(date: Date = new Date()): string {
  return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

/**
 * The lines after the transcript became `transcript` at `now`. A transcript
 * that extends the previous one (ignoring letter case) adds its new words;
 * one that was rewritten replaces the last line's text with the whole of it.
 */
export function updateTranscriptLines(
  state: TranscriptLinesState,
  transcript: string,
  now: number,
  time: () => string = clockTime,
): TranscriptLinesState {
  const previous = state.previous;
  if (transcript === previous) return state;
  const extends_ = previous !== "" && transcript.toLowerCase().startsWith(previous.toLowerCase());
  if (!extends_) {
    const whole = transcript.trim();
    if (previous !== "" && whole !== "") {
      const last = state.lines[state.lines.length - 1];
      const lines = last
        ? [...state.lines.slice(0, -1), { text: whole, time: last.time }]
        : [{ text: whole, time: time() }];
      return { lines, previous: transcript, lastChange: now };
    }
  }
  const words = (extends_ ? transcript.slice(previous.length) : transcript).trim();
  if (words === "") return { ...state, previous: transcript };
  const last = state.lines[state.lines.length - 1];
  const lines =
    last && now - state.lastChange < LINE_JOIN_MS
      ? [...state.lines.slice(0, -1), { text: `${last.text} ${words}`.trim(), time: last.time }]
      : [...state.lines, { text: words, time: time() }];
  return { lines, previous: transcript, lastChange: now };
}

/** After Clear: no lines, and the transcript as it is now counts as seen. */
export function clearTranscriptLines(state: TranscriptLinesState, transcript: string): TranscriptLinesState {
  return { lines: [], previous: transcript, lastChange: state.lastChange };
}

/**
 * The transcript since the last Clear (used only to enable Answer): the text
 * after the clear mark when the transcript still starts with it, else all.
 */
export function visibleTranscript(transcript: string, clearMark: string): string {
  return transcript.startsWith(clearMark) ? transcript.slice(clearMark.length).trim() : transcript;
}
