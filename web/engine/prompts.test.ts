// @vitest-environment node
// The prompts word for word: each expected text is written out whole.
import { describe, expect, it } from "vitest";
import { buildAnswerPrompt, buildMinutesPrompt, buildScreenshotPrompt } from "./prompts";

describe("answer prompt", () => {
  it("is the fixed text with documents, transcript and the untrimmed question", () => {
    const prompt = buildAnswerPrompt({
      question: "  What is a closure? ",
      recentTranscript: "Hello there.\nWhat is a closure?",
      sessionDescription: "  Senior frontend role ",
      contextName: " Acme interview ",
      docsText: "[CV]\nBuilt a compiler.\n\n[Notes]\nClosures capture scope.\n",
    });
    expect(prompt).toBe(`Answer the question/statement below for a live interview.

Rules:
- First line = the direct answer only. No intro, no "Sure", no "Let me explain".
- Then give a comprehensive, well-structured explanation: key points or steps as short bullets, why it matters, trade-offs, and a concrete example where useful.
- Cover the topic properly — the reader is answering a live interview question and needs depth, not filler.
- Do not pad with background, history, or generic filler.
- Prefer uploaded documents when relevant. Never invent facts.
- For code, use fenced Markdown blocks with a language tag.

Session context name: Acme interview
Session description: Senior frontend role

Recent transcript:
Hello there.
What is a closure?

Relevant documents:
[CV]
Built a compiler.

[Notes]
Closures capture scope.

Question / statement to answer:
  What is a closure? 
`);
  });

  it("fills in what is missing, and sends a transcript of blanks unchanged", () => {
    const lines = (input: Parameters<typeof buildAnswerPrompt>[0]) => buildAnswerPrompt(input).split("\n");
    const bare = lines({ question: "Why?", recentTranscript: "", contextName: "   ", sessionDescription: " \n" });
    expect(bare[10]).toBe("Session context name: General");
    expect(bare[11]).toBe("Session description: Not provided");
    expect(bare[14]).toBe("(empty)");
    expect(bare[17]).toBe(
      "No uploaded documents matched. Answer from general knowledge carefully, and say if you are unsure.",
    );
    expect(bare.slice(-3)).toEqual(["Question / statement to answer:", "Why?", ""]);
    expect(lines({ question: "Why?", recentTranscript: "   " })[14]).toBe("   ");
  });
});

describe("screenshot prompt", () => {
  const head = `The attached image is a screenshot of the user's screen during a live interview/meeting.

Rules:
- Find the question, task, or problem shown in the screenshot (e.g. an interview question, a coding exercise, a quiz, an error message) and answer/solve it directly.
- First line = the direct answer only. No intro, no "Sure", no description of the screenshot.
- Then give a comprehensive, well-structured explanation: key points or steps as short bullets, why it matters, trade-offs, and a concrete example where useful.
- If it is a coding problem, give the full working solution in a fenced Markdown code block with a language tag, then explain it briefly.
- If several things are visible, answer the most prominent question/problem.
- Never invent facts. If the screenshot has no clear question, summarize what is shown and the most useful next step.

`;

  it("ends with the description line without a transcript", () => {
    expect(buildScreenshotPrompt({ recentTranscript: "  \n " })).toBe(
      `${head}Session context name: General\nSession description: Not provided\n`,
    );
  });

  it("adds the trimmed transcript when there is one", () => {
    expect(
      buildScreenshotPrompt({
        recentTranscript: "  Solve this.  ",
        contextName: "Interview",
        sessionDescription: "SRE",
      }),
    ).toBe(
      `${head}Session context name: Interview
Session description: SRE

Recent conversation transcript (may add context):
Solve this.
`,
    );
  });
});

describe("minutes prompt", () => {
  it("is the fixed text around transcript and answers, without a final line feed", () => {
    const prompt = buildMinutesPrompt({
      contextName: "Weekly sync",
      description: "",
      transcript: "Them: We ship Friday.\nThem: Who owns QA?",
      answersBlock: "Q: Who owns QA?\nA: Dana does.\n\nQ: When?\nA: Friday.",
    });
    expect(prompt).toBe(`Create comprehensive, professional Minutes of Meeting from the complete
discussion below. Capture the full substance of the conversation so someone
who was absent can understand what was discussed, why it mattered, what was
agreed, and what remains unresolved.

Context: Weekly sync
Session description: Not provided

Transcript:
Them: We ship Friday.
Them: Who owns QA?

Suggested answers given during the session:
Q: Who owns QA?
A: Dana does.

Q: When?
A: Friday.

Return clean, professional Markdown using only level-two headings (\`##\`),
ordinary bullet lists, and bold text only where emphasis genuinely improves
readability. Never output decorative horizontal rules, standalone \`---\`,
standalone asterisks, empty headings, or headings deeper than level two.

Use this exact structure:

## Meeting overview
- Purpose, context, participants if identifiable, and a detailed overview of
  the meeting's scope and outcome

## Action points
- Place this section immediately after Meeting overview
- Include only tasks or commitments that were actually stated
- For each item, bold the labels **Task**, **Owner**, and **Due date**
- Use "Not specified" only where an action exists but its owner or due date was
  not stated
- Omit the entire Action points section when no action point exists

## Key discussion points
- Thorough, well-organized bullets covering every substantive topic,
  explanation, concern, proposal, and response in the conversation
- Preserve important context and reasoning rather than reducing points to
  one-line fragments

## Decisions made
- Decisions and agreements, or "None recorded"

## Questions and answers
- All important questions raised and the complete answers or conclusions given

## Follow-ups and open items
- Unresolved topics and next steps, or "None recorded"

Use clear headings and readable bullets. Be comprehensive without repeating
the same information. Be faithful to the transcript. Do not invent names,
decisions, dates, tasks, or conclusions.`);
  });

  it("carries None for a session without answers", () => {
    const lines = buildMinutesPrompt({ transcript: "Them: hi", answersBlock: "None" }).split("\n");
    expect(lines[5]).toBe("Context: General");
    expect(lines[12]).toBe("None");
  });
});
