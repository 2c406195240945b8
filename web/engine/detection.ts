/**
 * Finding what to answer in a transcript that runs on without pauses or
 * speaker turns: plain punctuation and a fixed list of openings.
 */
import { lastChars } from "./text";

export const QUESTION_STARTERS: readonly string[] = [
  "what",
  "why",
  "how",
  "when",
  "where",
  "who",
  "which",
  "can you",
  "could you",
  "do you",
  "did you",
  "have you",
  "are you",
  "is there",
  "tell me",
  "explain",
  "describe",
];

/** Whether a sentence counts as a question: 8 characters or more, and a "?" or a known opening. */
export function isQuestion(sentence: string): boolean {
  const text = sentence.trim().toLowerCase();
  if (text.length < 8) return false;
  return text.includes("?") || QUESTION_STARTERS.some((starter) => text.startsWith(starter));
}

// A sentence ends at whitespace that follows one of these marks; the mark
// stays with the sentence before it.
const SENTENCE_BREAK = /(?<=[.?!。？！])\s+/;

/**
 * The latest question and everything said after it (at most its last 600
 * characters); without a question, the last two sentences (at most 400).
 */
export function extractLatestQuestion(transcript: string): string {
  const text = transcript.trim();
  if (!text) return "";
  const sentences = text
    .split(SENTENCE_BREAK)
    .map((sentence) => sentence.trim())
    .filter(Boolean);
  for (let i = sentences.length - 1; i >= 0; i -= 1) {
    if (isQuestion(sentences[i])) return lastChars(sentences.slice(i).join(" ").trim(), 600);
  }
  return lastChars(sentences.slice(-2).join(" ").trim(), 400);
}
