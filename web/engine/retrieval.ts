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
  return [
    ...new Set(
      question
        .toLowerCase()
        .split(WORD_BREAK)
        .filter((word) => word.length > 2),
    ),
  ];
}

/** Builds `PreparedChunks` one chunk at a time. */
class ChunkIndexBuilder {
  private readonly titleOf: Int32Array;
  private readonly titles: string[] = [];
  private readonly titleIndex = new Map<string, number>();
  /** token -> the chunks that hold it, ascending */
  private readonly holders = new Map<string, number[]>();
  private postingCount = 0;
  private next = 0;

  constructor(private readonly chunks: readonly DocChunk[]) {
    this.titleOf = new Int32Array(chunks.length);
  }

  /** Takes in up to `count` more chunks; false once all are in. */
  add(count: number): boolean {
    const end = Math.min(this.chunks.length, this.next + count);
    for (let i = this.next; i < end; i += 1) {
      const chunk = this.chunks[i];
      for (const token of new Set(chunk.text.toLowerCase().split(WORD_BREAK))) {
        if (token.length < 3) continue; // query words are longer than two
        const list = this.holders.get(token);
        if (list) list.push(i);
        else this.holders.set(token, [i]);
        this.postingCount += 1;
      }
      let t = this.titleIndex.get(chunk.docTitle);
      if (t === undefined) {
        t = this.titles.length;
        this.titles.push(chunk.docTitle.toLowerCase());
        this.titleIndex.set(chunk.docTitle, t);
      }
      this.titleOf[i] = t;
    }
    this.next = end;
    return end < this.chunks.length;
  }

  finish(): PreparedChunks {
    const size = this.holders.size;
    const tokenStarts = new Int32Array(size + 1);
    const postingStarts = new Int32Array(size + 1);
    const postings = new Int32Array(this.postingCount);
    const tokens: string[] = [];
    let offset = 0;
    let p = 0;
    for (const [token, list] of this.holders) {
      tokenStarts[tokens.length] = offset;
      postingStarts[tokens.length] = p;
      tokens.push(token);
      offset += token.length + 1;
      postings.set(list, p);
      p += list.length;
    }
    tokenStarts[size] = offset;
    postingStarts[size] = p;
    return {
      chunks: this.chunks,
      vocabulary: size ? `${tokens.join("\n")}\n` : "",
      tokenStarts,
      postingStarts,
      postings,
      titles: this.titles,
      titleOf: this.titleOf,
    };
  }
}

export function prepareChunks(chunks: readonly DocChunk[]): PreparedChunks {
  const builder = new ChunkIndexBuilder(chunks);
  builder.add(chunks.length);
  return builder.finish();
}

/**
 * Prepares the chunks a slice at a time, waiting for `pause` between slices
 * so that a large library does not hold up the page.
 */
export async function prepareChunksInSlices(
  chunks: readonly DocChunk[],
  pause: () => Promise<void>,
  sliceSize = 2_000,
): Promise<PreparedChunks> {
  const builder = new ChunkIndexBuilder(chunks);
  while (builder.add(sliceSize)) await pause();
  return builder.finish();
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

/** Scores by a plain scan of the texts (for chunks not prepared). */
function scanScores(chunks: readonly DocChunk[], words: readonly string[]): Int32Array {
  const scores = new Int32Array(chunks.length);
  chunks.forEach((chunk, i) => {
    const title = chunk.docTitle.toLowerCase();
    const text = chunk.text.toLowerCase();
    for (const word of words) scores[i] += (title.includes(word) ? 3 : 0) + (text.includes(word) ? 1 : 0);
  });
  return scores;
}

/** Scores through the prepared tokens. */
function indexScores(prepared: PreparedChunks, words: readonly string[]): Int32Array {
  const count = prepared.chunks.length;
  const titleScores = prepared.titles.map((title) => words.reduce((s, w) => s + (title.includes(w) ? 3 : 0), 0));
  const scores = new Int32Array(count);
  for (let i = 0; i < count; i += 1) scores[i] = titleScores[prepared.titleOf[i]];
  const { vocabulary, tokenStarts, postingStarts, postings } = prepared;
  // counted[c] === w + 1 once chunk c has scored for word w
  const counted = new Int32Array(count);
  words.forEach((word, w) => {
    for (let at = vocabulary.indexOf(word); at >= 0;) {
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
  return scores;
}

/**
 * At most `k` chunks that share a word with the question, best first;
 * equal scores keep their load order. Prepared chunks are ranked through
 * their tokens; a plain list is scanned.
 */
export function rankChunks(source: readonly DocChunk[] | PreparedChunks, question: string, k = 2): DocChunk[] {
  const chunks = isPrepared(source) ? source.chunks : source;
  if (chunks.length === 0 || question.trim() === "" || k <= 0) return [];
  const words = queryWords(question);
  if (words.length === 0) return [];
  const scores = isPrepared(source) ? indexScores(source, words) : scanScores(source, words);

  // The k best in one pass; a later chunk must score strictly higher to
  // pass an earlier one.
  const best: number[] = [];
  for (let i = 0; i < chunks.length; i += 1) {
    const score = scores[i];
    if (score === 0) continue;
    if (best.length === k && score <= scores[best[k - 1]]) continue;
    let at = best.length;
    while (at > 0 && scores[best[at - 1]] < score) at -= 1;
    best.splice(at, 0, i);
    if (best.length > k) best.pop();
  }
  return best.map((i) => chunks[i]);
}

/** The documents text of the answer prompt: "[title]\ntext" blocks joined by an empty line. */
export function formatDocsText(chunks: readonly DocChunk[]): string {
  return chunks.map((chunk) => `[${chunk.docTitle}]\n${chunk.text}`).join("\n\n");
}
