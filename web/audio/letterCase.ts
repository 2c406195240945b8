/**
 * Letter-case-blind comparisons of a running transcript with its previous
 * form or with a new text, at the cost of the stretch that differs rather than
 * of the whole transcript: a session of hours must not lower-case hundreds
 * of thousands of characters for every few words it hears.
 *
 * The answers are those of lower-casing both texts whole (`toLowerCase`) and
 * comparing. Lower-casing is character by character, with one exception: a
 * capital sigma becomes a final sigma or not depending on its neighbours
 * (skipping case-ignorable characters such as apostrophes and combining
 * marks). A text is therefore only cut where the character after the cut is
 * neither case-ignorable nor a capital sigma: the lower-cased pieces on both
 * sides of such a cut are those of the whole.
 */

const CASE_IGNORABLE = /\p{Case_Ignorable}/u;
const CAPITAL_SIGMA = 0x03a3;

const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** Whether `text` can be cut just before position i (see the file comment). */
export function cutsCleanly(text: string, i: number): boolean {
  const code = text.charCodeAt(i);
  if (code === CAPITAL_SIGMA) return false;
  if (isLow(code) && i > 0 && isHigh(text.charCodeAt(i - 1))) return false;
  return !CASE_IGNORABLE.test(String.fromCodePoint(text.codePointAt(i) ?? 0));
}

/** The last position at or before i where `text` cuts cleanly, or 0. */
function cleanCutAtOrBefore(text: string, i: number): number {
  while (i > 0 && !cutsCleanly(text, i)) i -= 1;
  return Math.max(0, i);
}

/** Whether `text` begins with `prefix[0, length)`, compared exactly. */
function sharesPrefix(text: string, prefix: string, length: number): boolean {
  return length === 0 || text.startsWith(length === prefix.length ? prefix : prefix.slice(0, length));
}

/**
 * The number of leading characters (UTF-16 units) that `a` and `b` share.
 * Compares whole runs at once, from the end first: a text that extends or
 * rewrites the end of another costs a few comparisons.
 */
export function commonPrefixLength(a: string, b: string): number {
  const n = Math.min(a.length, b.length);
  if (sharesPrefix(a, b, n)) return n;
  // The longest shared prefix is below n: find a length that is shared,
  // stepping back from the end by doubling steps, then bisect.
  let shared = 0;
  let differs = n;
  for (let step = 1; n - step > 0; step *= 2) {
    if (sharesPrefix(a, b, n - step)) {
      shared = n - step;
      break;
    }
    differs = n - step;
  }
  while (differs - shared > 1) {
    const mid = (shared + differs) >>> 1;
    if (sharesPrefix(a, b, mid)) shared = mid;
    else differs = mid;
  }
  return shared;
}

/**
 * Two forms of a text from where they differ: they are the same before `from`,
 * and both cut cleanly there (see the file comment), so comparing their ends
 * in lower case answers as comparing them whole does.
 */
export interface TextEnds {
  from: number;
  /** The earlier form from `from` on. */
  previousEnd: string;
  /** The later form from `from` on. */
  end: string;
}

/** The ends of `previous` and `text`, found by comparing them (which reads both whole). */
export function textEnds(previous: string, text: string): TextEnds {
  const same = commonPrefixLength(text, previous);
  // Cut before `same`, with the whole character after the cut before it,
  // so that it is the same character in both.
  let last = same - 1;
  if (last >= 0 && isHigh(previous.charCodeAt(last))) last -= 1;
  const from = last <= 0 ? 0 : cleanCutAtOrBefore(previous, last);
  return { from, previousEnd: previous.slice(from), end: text.slice(from) };
}

/** Whether the later form begins with the earlier one, letter case ignored. */
export function extendsIgnoringCase({ previousEnd, end }: TextEnds): boolean {
  return end.toLowerCase().startsWith(previousEnd.toLowerCase());
}

/** `text.toLowerCase().startsWith(prefix.toLowerCase())`, lower-casing only from about where the two differ. */
export function startsWithIgnoringCase(text: string, prefix: string): boolean {
  return extendsIgnoringCase(textEnds(prefix, text));
}

/**
 * Where to cut `text` so that what follows, lower-cased, is the end of
 * `text.toLowerCase()` and at least `length` units long: 0 when the text is
 * no longer than that (or has no clean cut before it).
 */
export function lowerCaseCut(text: string, length: number): number {
  // Lower-casing never shortens a character, so `length` characters give at least `length` units.
  return length >= text.length ? 0 : cleanCutAtOrBefore(text, text.length - length);
}

/** The end of `text.toLowerCase()`, at least `length` units long (all of it when it is shorter). */
export function lowerCaseEnd(text: string, length: number): string {
  return text.slice(lowerCaseCut(text, length)).toLowerCase();
}

/** `text` without a trailing run of full stops ("." and "。"). */
export function withoutTrailingStops(text: string): string {
  let end = text.length;
  while (end > 0 && (text[end - 1] === "." || text[end - 1] === "。")) end -= 1;
  return end === text.length ? text : text.slice(0, end);
}
