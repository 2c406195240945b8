/**
 * The three prompts sent to the answer endpoints. Fixed English texts,
 * whatever the interface language; lines joined by single line feeds.
 */

export interface AnswerPromptInput {
  /** Inserted untrimmed. */
  question: string;
  /** The last 1,200 characters of the trimmed transcript. */
  recentTranscript: string;
  sessionDescription?: string;
  contextName?: string;
  /** Matching document excerpts; none for typed questions. */
  docsText?: string;
}

export interface ScreenshotPromptInput {
  recentTranscript: string;
  sessionDescription?: string;
  contextName?: string;
}

export interface MinutesPromptInput {
  contextName?: string;
  description?: string;
  transcript: string;
  /** "None", or every answer as "Q: …\nA: …", joined by empty lines. */
  answersBlock: string;
}

const NO_DOCUMENTS =
  "No uploaded documents matched. Answer from general knowledge carefully, and say if you are unsure.";

const EXPLANATION_RULE =
  "- Then give a comprehensive, well-structured explanation: key points or steps as short bullets, why it matters, trade-offs, and a concrete example where useful.";

const trimmed = (value: string | undefined) => (value ?? "").trim();
const contextOf = (value: string | undefined) => trimmed(value) || "General";
const descriptionOf = (value: string | undefined) => trimmed(value) || "Not provided";

function sessionLines(input: { contextName?: string; sessionDescription?: string }): string[] {
  return [
    `Session context name: ${contextOf(input.contextName)}`,
    `Session description: ${descriptionOf(input.sessionDescription)}`,
  ];
}

export function buildAnswerPrompt(input: AnswerPromptInput): string {
  return [
    "Answer the question/statement below for a live interview.",
    "",
    "Rules:",
    '- First line = the direct answer only. No intro, no "Sure", no "Let me explain".',
    EXPLANATION_RULE,
    "- Cover the topic properly — the reader is answering a live interview question and needs depth, not filler.",
    "- Do not pad with background, history, or generic filler.",
    "- Prefer uploaded documents when relevant. Never invent facts.",
    "- For code, use fenced Markdown blocks with a language tag.",
    "",
    ...sessionLines(input),
    "",
    "Recent transcript:",
    input.recentTranscript || "(empty)",
    "",
    "Relevant documents:",
    trimmed(input.docsText) || NO_DOCUMENTS,
    "",
    "Question / statement to answer:",
    input.question,
    "",
  ].join("\n");
}

export function buildScreenshotPrompt(input: ScreenshotPromptInput): string {
  const lines = [
    "The attached image is a screenshot of the user's screen during a live interview/meeting.",
    "",
    "Rules:",
    "- Find the question, task, or problem shown in the screenshot (e.g. an interview question, a coding exercise, a quiz, an error message) and answer/solve it directly.",
    '- First line = the direct answer only. No intro, no "Sure", no description of the screenshot.',
    EXPLANATION_RULE,
    "- If it is a coding problem, give the full working solution in a fenced Markdown code block with a language tag, then explain it briefly.",
    "- If several things are visible, answer the most prominent question/problem.",
    "- Never invent facts. If the screenshot has no clear question, summarize what is shown and the most useful next step.",
    "",
    ...sessionLines(input),
  ];
  const transcript = trimmed(input.recentTranscript);
  if (transcript) lines.push("", "Recent conversation transcript (may add context):", transcript);
  return `${lines.join("\n")}\n`;
}

export function buildMinutesPrompt(input: MinutesPromptInput): string {
  return [
    "Create comprehensive, professional Minutes of Meeting from the complete",
    "discussion below. Capture the full substance of the conversation so someone",
    "who was absent can understand what was discussed, why it mattered, what was",
    "agreed, and what remains unresolved.",
    "",
    `Context: ${contextOf(input.contextName)}`,
    `Session description: ${descriptionOf(input.description)}`,
    "",
    "Transcript:",
    input.transcript,
    "",
    "Suggested answers given during the session:",
    input.answersBlock,
    "",
    "Return clean, professional Markdown using only level-two headings (`##`),",
    "ordinary bullet lists, and bold text only where emphasis genuinely improves",
    "readability. Never output decorative horizontal rules, standalone `---`,",
    "standalone asterisks, empty headings, or headings deeper than level two.",
    "",
    "Use this exact structure:",
    "",
    "## Meeting overview",
    "- Purpose, context, participants if identifiable, and a detailed overview of",
    "  the meeting's scope and outcome",
    "",
    "## Action points",
    "- Place this section immediately after Meeting overview",
    "- Include only tasks or commitments that were actually stated",
    "- For each item, bold the labels **Task**, **Owner**, and **Due date**",
    '- Use "Not specified" only where an action exists but its owner or due date was',
    "  not stated",
    "- Omit the entire Action points section when no action point exists",
    "",
    "## Key discussion points",
    "- Thorough, well-organized bullets covering every substantive topic,",
    "  explanation, concern, proposal, and response in the conversation",
    "- Preserve important context and reasoning rather than reducing points to",
    "  one-line fragments",
    "",
    "## Decisions made",
    '- Decisions and agreements, or "None recorded"',
    "",
    "## Questions and answers",
    "- All important questions raised and the complete answers or conclusions given",
    "",
    "## Follow-ups and open items",
    '- Unresolved topics and next steps, or "None recorded"',
    "",
    "Use clear headings and readable bullets. Be comprehensive without repeating",
    "the same information. Be faithful to the transcript. Do not invent names,",
    "decisions, dates, tasks, or conclusions.",
  ].join("\n");
}
