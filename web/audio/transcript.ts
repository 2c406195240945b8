/**
 * The transcription filter and the running transcript. A speech-to-text
 * service returns, now and then, text nobody said: video captions, subtitle
 * credits, web addresses, a lone "you", a word looping, shouting, or another
 * script. `cleanTranscript` drops such texts; `mergeTranscript` appends a text
 * that passed without repeating what the transcript already ends with.
 */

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
 */
export function mergeTranscript(previous: string, next: string): string {
  const a = previous.trim().replace(/[.。]+$/, "");
  const b = next.trim().replace(/^[.。]+/, "");
  if (a === "") return b;
  const al = a.toLowerCase();
  const bl = b.toLowerCase();
  if (b === "" || (al.endsWith(bl) && atWordBoundary(al, al.length - bl.length))) return a;
  if (bl.startsWith(al) && atWordBoundary(bl, al.length)) return b;
  return `${a} ${b}`;
}
