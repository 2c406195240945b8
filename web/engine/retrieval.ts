/**
 * Which pieces of the user's documents go beside an answer: chunks ranked
 * by how many of the question's words occur in their titles (3 each) and
 * texts (1 each), as substrings, without stop words.
 *
 * Ranking runs for every answer over every loaded chunk, so the chunks are
 * prepared once when they load. A query word never holds a separator, so
 * it occurs in a text exactly when it occurs inside one of the text's
 * separator-free tokens: the preparation keeps the distinct tokens of all
 * texts, each with the chunks that hold it, and a ranking searches those
 * tokens instead of the whole texts.
 */
import type { DocChunk } from "./records";

export interface PreparedChunks {
  readonly chunks: readonly DocChunk[];
  /** The distinct lower-cased tokens of all texts, each followed by a line feed. */
  readonly vocabulary: string;
  /** Where each token starts in `vocabulary`, plus the end. */
  readonly tokenStarts: Int32Array;
  /** The chunks that hold token t: `postings[postingStarts[t] .. postingStarts[t + 1]]`. */
  readonly postingStarts: Int32Array;
  readonly postings: Int32Array;
  /** Distinct lower-cased titles, and each chunk's index into them. */
  readonly titles: readonly string[];
  readonly titleOf: Int32Array;
}

// Word separators of a question and of the texts: whitespace and
// . , ! ? ; : ( ) [ ] { } " ' / \ -
const WORD_BREAK = /[\s.,!?;:()[\]{}"'/\\-]+/;

/** The distinct lower-cased words of a question longer than two characters. */
export function queryWords(question: string): string[] {
  return [...new Set(question.toLowerCase().split(WORD_BREAK).filter((word) => word.length > 2))];
}

export function prepareChunks(chunks: readonly DocChunk[]): PreparedChunks {
  const titleOf = new Int32Array(chunks.length);
  const titles: string[] = [];
  const titleIndex = new Map<string, number>();
  // token -> the chunks that hold it, ascending, each once
  const holders = new Map<string, number[]>();
  let postingCount = 0;
  chunks.forEach((chunk, i) => {
    for (const token of chunk.text.toLowerCase().split(WORD_BREAK)) {
      if (token.length < 3) continue; // query words are longer than two
      const list = holders.get(token);
      if (!list) holders.set(token, [i]);
      else if (list[list.length - 1] !== i) list.push(i);
      else continue;
      postingCount += 1;
    }
    let t = titleIndex.get(chunk.docTitle);
    if (t === undefined) {
      t = titles.length;
      titles.push(chunk.docTitle.toLowerCase());
      titleIndex.set(chunk.docTitle, t);
    }
    titleOf[i] = t;
  });
  const tokenStarts = new Int32Array(holders.size + 1);
  const postingStarts = new Int32Array(holders.size + 1);
  const postings = new Int32Array(postingCount);
  const tokens: string[] = [];
  let offset = 0;
  let p = 0;
  for (const [token, list] of holders) {
    tokenStarts[tokens.length] = offset;
    postingStarts[tokens.length] = p;
    tokens.push(token);
    offset += token.length + 1;
    postings.set(list, p);
    p += list.length;
  }
  tokenStarts[tokens.length] = offset;
  postingStarts[tokens.length] = p;
  return {
    chunks,
    vocabulary: tokens.length ? `${tokens.join("\n")}\n` : "",
    tokenStarts,
    postingStarts,
    postings,
    titles,
    titleOf,
  };
}

/** The token whose text holds position `at` of the vocabulary. */
function tokenAt(starts: Int32Array, at: number): number {
  let lo = 0;
  let hi = starts.length - 2;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= at) lo = mid;
    else hi = mid - 1;
  }
  return lo;
}

function isPrepared(value: readonly DocChunk[] | PreparedChunks): value is PreparedChunks {
  return !Array.isArray(value);
}

/**
 * At most `k` chunks that share a word with the question, best first;
 * equal scores keep their load order. Pass prepared chunks to rank the
 * same chunks again without preparing them each time.
 */
export function rankChunks(source: readonly DocChunk[] | PreparedChunks, question: string, k = 2): DocChunk[] {
  const prepared = isPrepared(source) ? source : prepareChunks(source);
  const count = prepared.chunks.length;
  if (count === 0 || question.trim() === "" || k <= 0) return [];
  const words = queryWords(question);
  if (words.length === 0) return [];

  const titleScores = prepared.titles.map((title) => words.reduce((s, w) => s + (title.includes(w) ? 3 : 0), 0));
  const scores = new Int32Array(count);
  for (let i = 0; i < count; i += 1) scores[i] = titleScores[prepared.titleOf[i]];
  const { vocabulary, tokenStarts, postingStarts, postings } = prepared;
  // counted[c] === w + 1 once chunk c has scored for word w
  const counted = new Int32Array(count);
  words.forEach((word, w) => {
    for (let at = vocabulary.indexOf(word); at >= 0; ) {
      const token = tokenAt(tokenStarts, at);
      for (let p = postingStarts[token]; p < postingStarts[token + 1]; p += 1) {
        const chunk = postings[p];
        if (counted[chunk] === w + 1) continue;
        counted[chunk] = w + 1;
        scores[chunk] += 1;
      }
      at = vocabulary.indexOf(word, tokenStarts[token + 1]);
    }
  });

  // The k best in one pass; a later chunk must score strictly higher to
  // pass an earlier one.
  const best: number[] = [];
  for (let i = 0; i < count; i += 1) {
    const score = scores[i];
    if (score === 0) continue;
    if (best.length === k && score <= scores[best[k - 1]]) continue;
    let at = best.length;
    while (at > 0 && scores[best[at - 1]] < score) at -= 1;
    best.splice(at, 0, i);
    if (best.length > k) best.pop();
  }
  return best.map((i) => prepared.chunks[i]);
}

/** The documents text of the answer prompt: "[title]\ntext" blocks joined by an empty line. */
export function formatDocsText(chunks: readonly DocChunk[]): string {
  return chunks.map((chunk) => `[${chunk.docTitle}]\n${chunk.text}`).join("\n\n");
}
