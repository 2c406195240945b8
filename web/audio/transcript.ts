/**
 * The transcription filter and the running transcript. A speech-to-text
 * service returns, now and then, text nobody said: video captions, subtitle
 * credits, web addresses, a lone "you", a word looping, shouting, or another
 * script. `cleanTranscript` drops such texts; `mergeTranscript` appends a text
 * that passed without repeating what the transcript already ends with.
 */
import { cutsCleanly, lowerCaseCut, textEnds, withoutTrailingStops, type TextEnds } from "./letterCase";

/**
 * Caption credits, calls to subscribe and web addresses; one match drops the
 * text. The four fixed names are credits that speech recognisers are known
 * to produce from silence or music:
 * "Transcription by CastingWords" (a captioning service), "Untertitel im
 * Auftrag des ZDF" (a German television channel), "Subtitles by the
 * Amara.org community" (a community subtitling site) and "Untertitel von
 * Stephanie Geiges" (a subtitler named in German television credits).
 */
export const JUNK_PATTERNS: readonly RegExp[] = [
  /subs?\s+by\b/i,
  /\bcastingwords\b/i,
  /\bzdf\b/i,
  /thanks?\s+for\s+watching/i,
  /thank\s+you\s+for\s+watching/i,
  /please\s+see\s+the\s+complete\s+disclaimer/i,
  /for\s+more\s+(information|un\s+videos|videos)[,\s]/i,
  /subscribe\s+to\s+(our|the|my)\s+channel/i,
  /don'?t\s+forget\s+to\s+(like|subscribe)/i,
  /copyright\s+©/i,
  /all\s+rights\s+reserved/i,
  /translated\s+by/i,
  /captions?\s+(by|provided)/i,
  /amara\.org/i,
  /stephanie\s+geiges/i,
  /www\.[a-z0-9-]+\.(com|org|co|net|gov|uk)/i,
  /https?:\/\//i,
];

/** Expected languages written in Latin script: a text mostly in another script is dropped. */
export const LATIN_LANGUAGES: readonly string[] = ["en", "es", "fr", "de", "pt", "it", "ro", "nl"];

/** Devanagari, Hangul, kana, CJK ideographs, Cyrillic and Arabic. */
export const NON_LATIN_CHAR =
  /[\u0900-\u097F\u1100-\u11FF\u3040-\u30FF\u3130-\u318F\u4E00-\u9FFF\uAC00-\uD7AF\u0400-\u04FF\u0600-\u06FF]/;

/** Whole texts (in lower case) that are dropped. */
const FIXED_PHRASES: ReadonlySet<string> = new Set([
  "thank you.",
  "thank you",
  "thanks for watching.",
  "thanks for watching",
  "you",
  ".",
  "\u2026",
  "...",
]);

const PUNCTUATION_ONLY = /[\s.。…·•?!¿¡-]+/g;
const SHOUTING_MIN_LETTERS = 15;
const FOREIGN_SCRIPT_SHARE = 0.4;

/** True when the text loops: few distinct words, or an opening group of up to six words said three times. */
export function isRepetitive(text: string): boolean {
  const words = text
    .split(/\s+/)
    .filter((w) => w !== "")
    .map((w) => w.toLowerCase());
  if (words.length >= 10 && new Set(words).size / words.length < 0.4) return true;
  for (let p = 1; p <= 6 && words.length >= 3 * p; p++) {
    let loops = true;
    for (let k = p; k < 3 * p && loops; k++) loops = words[k] === words[k % p];
    if (loops) return true;
  }
  return false;
}

/** The text that passes, trimmed, or "" when the text is dropped. */
export function cleanTranscript(text: string, expectedLanguage = "en"): string {
  const t = text.trim();
  if (t === "") return "";
  if (FIXED_PHRASES.has(t.toLowerCase())) return "";
  if (t.replace(PUNCTUATION_ONLY, "") === "") return "";
  if (JUNK_PATTERNS.some((pattern) => pattern.test(t))) return "";
  if (isRepetitive(t)) return "";
  const letters = t.replace(/[^A-Za-z]/g, "");
  if (letters.length >= SHOUTING_MIN_LETTERS && letters === letters.toUpperCase()) return "";
  if (LATIN_LANGUAGES.includes(expectedLanguage)) {
    const visible = [...t].filter((c) => !/\s/.test(c));
    const foreign = visible.filter((c) => NON_LATIN_CHAR.test(c)).length;
    if (visible.length > 0 && foreign / visible.length > FOREIGN_SCRIPT_SHARE) return "";
  }
  return t
    .replace(/^[.\s]+/, "")
    .replace(/[.\s]+$/, "")
    .trim();
}

// ---------------------------------------------------------------- merging

/** Scripts written without blanks between words: there every character is a word of its own. */
const UNSPACED_SCRIPT =
  /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Thai}\p{Script=Lao}\p{Script=Khmer}\p{Script=Myanmar}]/u;
const WORD_CHAR = /[\p{L}\p{M}\p{N}_]/u;

/** A character that continues the word of a neighbouring one. */
function joinsWord(c: string): boolean {
  return WORD_CHAR.test(c) && !UNSPACED_SCRIPT.test(c);
}

/**
 * Whether position i of s lies at a word boundary: at either end, or between
 * two characters that are not both letters (or digits) of the same word.
 */
function atWordBoundary(s: string, i: number): boolean {
  if (i <= 0 || i >= s.length) return true;
  return !(joinsWord(charBefore(s, i)) && joinsWord(String.fromCodePoint(s.codePointAt(i) ?? 0)));
}

/** The whole character (code point) that ends at position i. */
function charBefore(s: string, i: number): string {
  const start = i >= 2 && /[\uDC00-\uDFFF]/.test(s[i - 1]) && /[\uD800-\uDBFF]/.test(s[i - 2]) ? i - 2 : i - 1;
  return s.slice(start, i);
}

/**
 * Appends a text that passed the filter to the transcript. A new text that
 * the transcript already ends with changes nothing; one that restates the
 * whole transcript and more replaces it. Either match counts only at a word
 * boundary, so "Hello world" + "rld" and "I" + "In the morning" keep both
 * texts. In scripts without blanks every character counts as a word.
 * Letter case is ignored. The whole transcript is read: this is the plain
 * form of the rule, which `RunningTranscript` follows at a cost that does
 * not grow with the transcript.
 */
export function mergeTranscript(previous: string, next: string): string {
  const a = withoutTrailingStops(previous.trim());
  const b = next.trim().replace(/^[.。]+/, "");
  if (a === "") return b;
  const al = a.toLowerCase();
  const bl = b.toLowerCase();
  if (b === "" || (al.endsWith(bl) && atWordBoundary(al, al.length - bl.length))) return a;
  if (bl.startsWith(al) && atWordBoundary(bl, al.length)) return b;
  return `${a} ${b}`;
}

/** How the running transcript changed: `text` is `previous` up to `from`, then `end`. */
export interface TranscriptChange extends TextEnds {
  previous: string;
  text: string;
}

/** How `text` differs from `previous`: from `change` when it tells of these two, else by comparing them. */
export function transcriptEnds(previous: string, text: string, change?: TranscriptChange | null): TextEnds {
  return change && change.previous === previous && change.text === text ? change : textEnds(previous, text);
}

/** The characters at the transcript's end that merging reads; those before them are not read again. */
export const TRANSCRIPT_TAIL_CHARS = 4_096;

/**
 * The running transcript, merged text by text as `mergeTranscript` does,
 * at a cost that follows the texts merged, not the transcript's length.
 * The transcript is kept as a start that is never read again (`head`) and
 * its last few thousand characters (`tail`), which merging reads; `text`
 * joins them without copying the head. A merge reports how the transcript
 * changed, with both ends, so that those who follow it need not read it
 * whole either.
 */
export class RunningTranscript {
  /** The merged transcript. */
  text = "";
  private head = "";
  private tail = "";

  constructor(private readonly tailChars = TRANSCRIPT_TAIL_CHARS) {}

  /** Back to an empty transcript. */
  reset(): void {
    this.text = this.head = this.tail = "";
  }

  /** Merges texts that passed the filter, in order; the change, or null when the transcript stayed as it was. */
  merge(texts: readonly string[]): TranscriptChange | null {
    const previous = this.text;
    const head = this.head;
    const tail = this.tail;
    for (const text of texts) this.mergeOne(text);
    if (this.head === head ? this.tail === tail : this.head + this.tail === previous) return null;
    let ends: TextEnds | null = null;
    if (this.head === head) {
      // The heads are the same: the tails tell the change, unless they
      // differ at once and the cut after the head is not a clean one.
      const tails = textEnds(tail, this.tail);
      const sameFirst = tail !== "" && tail.codePointAt(0) === this.tail.codePointAt(0);
      if (tails.from > 0 || head === "" || (sameFirst && cutsCleanly(tail, 0))) {
        ends = { ...tails, from: head.length + tails.from };
      }
    }
    this.text = this.head + this.tail;
    ends ??= textEnds(previous, this.text);
    this.keepTailShort();
    return { previous, text: this.text, ...ends };
  }

  /** Reads the whole transcript into the tail: for a merge that needs more of it than the tail holds. */
  private readWhole(): void {
    this.tail = this.head + this.tail;
    this.head = "";
  }

  /** The transcript trimmed, without its trailing stops: what of it lies in the tail (the head comes before it). */
  private mergedEnd(): string {
    const end = withoutTrailingStops(this.head ? this.tail.trimEnd() : this.tail.trim());
    if (end === "" && this.head !== "") {
      this.readWhole();
      return this.mergedEnd();
    }
    return end;
  }

  /** `mergeTranscript` of the transcript and `next`, reading the tail only where it can. */
  private mergeOne(next: string): void {
    const b = next.trim().replace(/^[.。]+/, "");
    let a = this.mergedEnd();
    if (this.head === "" && a === "") {
      this.tail = b;
      return;
    }
    if (b === "") {
      this.tail = a;
      return;
    }
    const bl = b.toLowerCase();
    // The end of the lower-cased transcript, with room for the character before a match.
    let cut = lowerCaseCut(a, bl.length + 2);
    if (cut === 0 && this.head !== "" && !(a.length >= bl.length + 2 && cutsCleanly(a, 0))) {
      this.readWhole();
      a = this.mergedEnd();
      cut = lowerCaseCut(a, bl.length + 2);
    }
    const end = a.slice(cut).toLowerCase();
    if (end.endsWith(bl) && atWordBoundary(end, end.length - bl.length)) {
      this.tail = a;
      return;
    }
    // Lower-casing never shortens: a new text shorter than the transcript cannot restate it.
    if (bl.length >= this.head.length + a.length) {
      this.readWhole();
      a = this.mergedEnd();
      const al = a.toLowerCase();
      if (bl.startsWith(al) && atWordBoundary(bl, al.length)) {
        this.tail = b;
        return;
      }
    }
    this.tail = `${a} ${b}`;
  }

  /** Moves all but the last `tailChars` characters of a tail twice as long into the head. */
  private keepTailShort(): void {
    if (this.tail.length <= 2 * this.tailChars) return;
    const cut = this.tail.length - this.tailChars;
    this.head += this.tail.slice(0, cut);
    this.tail = this.tail.slice(cut);
  }
}
