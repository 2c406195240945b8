/**
 * Cutting text to a length (in UTF-16 units, as strings count) without
 * splitting a surrogate pair: a cut that would fall inside a pair takes one
 * unit less.
 */
const isHigh = (code: number) => code >= 0xd800 && code <= 0xdbff;
const isLow = (code: number) => code >= 0xdc00 && code <= 0xdfff;

/** At most the first `max` units of `text`. */
export function firstChars(text: string, max: number): string {
  if (text.length <= max) return text;
  let end = max;
  if (end > 0 && isHigh(text.charCodeAt(end - 1)) && isLow(text.charCodeAt(end))) end -= 1;
  return text.slice(0, end);
}

/** At most the last `max` units of `text`. */
export function lastChars(text: string, max: number): string {
  if (text.length <= max) return text;
  let start = text.length - max;
  if (isLow(text.charCodeAt(start)) && isHigh(text.charCodeAt(start - 1))) start += 1;
  return text.slice(start);
}
