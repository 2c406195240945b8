/**
 * The overlay's transcript list: lines built from the controller's running
 * transcript as it grows. Display only; the controller keeps its own segments.
 *
 * A change costs what it adds, however long the session: the transcript is
 * followed by its changed end (as the controller reports it with each
 * snapshot, else found by comparing), never lower-cased or read whole, a
 * line's earlier blocks stay as they are, and whether Answer has anything
 * to answer is kept up to date the same way.
 */
import {
  commonPrefixLength,
  extendsIgnoringCase,
  textEnds,
  transcriptEnds,
  type TextEnds,
  type TranscriptChange,
} from "../audio";

/** Words that arrive within this time of the last line change join that line. */
export const LINE_JOIN_MS = 5_000;

/**
 * A line's text is held in blocks of at most about this many characters,
 * which the screen lays out one by one: words added to a long line lay out
 * its last block again, not the whole line. A block ends at a blank, at the
 * end of a sentence where one is near, so a paragraph of continuous speech
 * reads as sentences.
 */
export const BLOCK_CHARS = 400;
/** A block shorter than this is not ended early for the end of a sentence. */
const BLOCK_SENTENCE_MIN = 200;
const SENTENCE_END = /[.?!。？！…]/;

export interface TranscriptLine {
  /** The line's words: its blocks joined (put together only when asked for). */
  readonly text: string;
  /** The local clock time when the line was started. */
  time: string;
  /** `text` in blocks that one blank joins; only the last one grows. */
  blocks: readonly string[];
}

/**
 * Where the transcript since the last Clear starts to have words: the
 * transcript at the Clear (the clear mark), how far the transcript still
 * begins with it, and where its first word is, before and after the mark.
 */
interface Visible {
  mark: string;
  /** The first position where the transcript differs from the mark; `mark.length` while it begins with it. */
  markHeld: number;
  /** The first non-blank position of the transcript, or -1. */
  firstWord: number;
  /** The first non-blank position at or after the mark's length, or -1. */
  firstWordAfterMark: number;
}

export interface TranscriptLinesState {
  lines: TranscriptLine[];
  /** The transcript the lines were last built from. */
  previous: string;
  /** When (ms) a line was last created or extended. */
  lastChange: number;
  /** Where the last line's text starts in `previous` (it is the rest of it, trimmed), or -1 when it is not that. */
  lastLineAt: number;
  visible: Visible;
}

export const EMPTY_LINES: TranscriptLinesState = {
  lines: [],
  previous: "",
  lastChange: 0,
  lastLineAt: -1,
  visible: { mark: "", markHeld: 0, firstWord: -1, firstWordAfterMark: -1 },
};

/** The current local time as the system shows it: hour and two-digit minute. */
export function clockTime(date: Date = new Date()): string {
  return date.toLocaleTimeString(undefined, { hour: "numeric", minute: "2-digit" });
}

/** Where a block of `text` ends: at a blank, or -1 when it holds the whole of it. */
function blockEnd(text: string): number {
  if (text.length <= BLOCK_CHARS) return -1;
  for (let i = BLOCK_CHARS; i > BLOCK_SENTENCE_MIN; i--) {
    if (text[i] === " " && SENTENCE_END.test(text[i - 1])) return i;
  }
  const blank = text.lastIndexOf(" ", BLOCK_CHARS);
  // A text without blanks up to there (a script written without them) ends at its next blank.
  return blank > 0 ? blank : text.indexOf(" ", BLOCK_CHARS);
}

/** `text` as blocks, each but the last ended at a blank (which the blocks leave out). */
function toBlocks(text: string, into: string[] = []): string[] {
  let rest = text;
  for (let end = blockEnd(rest); end > 0; end = blockEnd(rest)) {
    into.push(rest.slice(0, end));
    rest = rest.slice(end + 1);
  }
  into.push(rest);
  return into;
}

/** The blocks of a line whose text grew by a blank and `words`: all but the last block stay. */
function appendBlocks(blocks: readonly string[], words: string): string[] {
  const kept = blocks.slice(0, -1);
  return toBlocks(`${blocks[blocks.length - 1]} ${words}`, kept);
}

/** The blocks of a line whose text became `text`: those it still begins with stay. */
function rewriteBlocks(blocks: readonly string[], text: string): string[] {
  let kept = 0;
  let offset = 0;
  while (
    kept < blocks.length - 1 &&
    text.startsWith(blocks[kept], offset) &&
    text[offset + blocks[kept].length] === " "
  ) {
    offset += blocks[kept].length + 1;
    kept += 1;
  }
  return toBlocks(text.slice(offset), blocks.slice(0, kept));
}

function line(time: string, blocks: readonly string[], text?: string): TranscriptLine {
  let joined = text;
  return {
    time,
    blocks,
    get text() {
      return (joined ??= blocks.join(" "));
    },
  };
}

const newLine = (text: string, time: string): TranscriptLine => line(time, toBlocks(text), text);

/** The length of a line's text, from its blocks. */
function lineLength({ blocks }: TranscriptLine): number {
  let length = blocks.length - 1;
  for (const block of blocks) length += block.length;
  return length;
}

const FIRST_WORD = /\S/;

/** The first non-blank position at or after `start` of a text that reads like the one before it up to `from` (`ends`). */
function firstWordAfter(was: number, start: number, { from, end }: TextEnds): number {
  if (was >= 0 && was < from) return was;
  const skip = Math.max(0, start - from);
  const found = skip > end.length ? -1 : end.slice(skip).search(FIRST_WORD);
  return found < 0 ? -1 : from + skip + found;
}

function visibleAfter(visible: Visible, ends: TextEnds): Visible {
  const { mark } = visible;
  let { markHeld } = visible;
  // Where the transcript parted from the mark stays, if that is before the change.
  if (markHeld >= ends.from)
    markHeld = Math.min(mark.length, ends.from + commonPrefixLength(ends.end, mark.slice(ends.from)));
  return {
    mark,
    markHeld,
    firstWord: firstWordAfter(visible.firstWord, 0, ends),
    firstWordAfterMark: firstWordAfter(visible.firstWordAfterMark, mark.length, ends),
  };
}

/**
 * Whether the transcript since the last Clear has words (Answer is offered
 * only then): the text after the clear mark while the transcript still
 * begins with it (exact letter case), else the whole transcript.
 */
export function hasVisibleWords({ visible }: TranscriptLinesState): boolean {
  return visible.markHeld >= visible.mark.length ? visible.firstWordAfterMark >= 0 : visible.firstWord >= 0;
}

/**
 * The blocks of a last line rewritten to be the whole transcript, when its
 * text was the rest of the previous transcript from the same place: the
 * texts agree before `from` (a position in the line), then goes on with
 * `end`. The blocks that end, with the blank after them, before `from` stay.
 */
function rewrittenBlocks(last: TranscriptLine, from: number, end: string): string[] {
  const { blocks } = last;
  let kept = blocks.length;
  // Where block `kept` starts (as if a blank followed the last block).
  let start = lineLength(last) + 1;
  while (kept > 0 && start - 1 >= from) {
    kept -= 1;
    start -= blocks[kept].length + 1;
  }
  const before = blocks
    .slice(kept)
    .join(" ")
    .slice(0, from - start);
  return toBlocks(`${before}${end}`.trimEnd(), blocks.slice(0, kept));
}

/**
 * The lines after the transcript became `transcript` at `now`, `change`
 * telling how (when it is of the previous transcript). A transcript that
 * extends the previous one (ignoring letter case) adds its new words; one
 * that was rewritten replaces the last line's text with the whole of it.
 */
export function updateTranscriptLines(
  state: TranscriptLinesState,
  transcript: string,
  now: number,
  time: () => string = clockTime,
  change?: TranscriptChange | null,
): TranscriptLinesState {
  const previous = state.previous;
  if (transcript === previous) return state;
  const ends = transcriptEnds(previous, transcript, change);
  const visible = visibleAfter(state.visible, ends);
  const extends_ = previous !== "" && extendsIgnoringCase(ends);
  const last = state.lines[state.lines.length - 1];
  if (!extends_ && previous !== "" && visible.firstWord >= 0) {
    // Rewritten: the last line becomes the whole transcript, trimmed, and
    // starts where its first word is.
    const at = visible.firstWord;
    let rewritten: TranscriptLine;
    if (last && state.lastLineAt === at && ends.from > at && ends.from - at <= lineLength(last)) {
      rewritten = line(last.time, rewrittenBlocks(last, ends.from - at, ends.end));
    } else {
      const whole = transcript.trim();
      rewritten = last ? line(last.time, rewriteBlocks(last.blocks, whole), whole) : newLine(whole, time());
    }
    return {
      lines: [...state.lines.slice(0, -1), rewritten],
      previous: transcript,
      lastChange: now,
      lastLineAt: at,
      visible,
    };
  }
  const rest = extends_ ? ends.end.slice(previous.length - ends.from) : transcript;
  const words = rest.trim();
  if (words === "") return { ...state, previous: transcript, visible };
  const blanks = rest.search(FIRST_WORD);
  if (last && now - state.lastChange < LINE_JOIN_MS) {
    // The line is still the rest of the transcript from where it was if
    // the transcript went on from it exactly, with one blank between.
    const { previousEnd, end } = ends;
    const joined = previousEnd.slice(previousEnd.trimEnd().length) + rest.slice(0, blanks);
    const stillRest = previousEnd.trim() !== "" && end.startsWith(previousEnd) && joined === " ";
    return {
      lines: [...state.lines.slice(0, -1), line(last.time, appendBlocks(last.blocks, words))],
      previous: transcript,
      lastChange: now,
      lastLineAt: stillRest ? state.lastLineAt : -1,
      visible,
    };
  }
  return {
    lines: [...state.lines, newLine(words, time())],
    previous: transcript,
    lastChange: now,
    lastLineAt: (extends_ ? previous.length : 0) + blanks,
    visible,
  };
}

/** After Clear: no lines, and the transcript as it is now counts as seen; Answer waits for new words. */
export function clearTranscriptLines(state: TranscriptLinesState, transcript: string): TranscriptLinesState {
  const { firstWord } =
    transcript === state.previous ? state.visible : visibleAfter(state.visible, textEnds(state.previous, transcript));
  return {
    lines: [],
    previous: transcript,
    lastChange: state.lastChange,
    lastLineAt: -1,
    visible: { mark: transcript, markHeld: transcript.length, firstWord, firstWordAfterMark: -1 },
  };
}
