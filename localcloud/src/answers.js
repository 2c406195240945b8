// Deterministic answers built from the prompt. They quote the question and
// the first document block so tests can assert them, and say plainly that
// no model wrote them.

const QUESTION_MARK = "Question / statement to answer:";
const DOCS_MARK = "Relevant documents:";
const NO_DOCS = "No uploaded documents matched.";
const SCREENSHOT_START = "The attached image is a screenshot";
const MINUTES_START = "Create comprehensive, professional Minutes of Meeting";
export const STAND_IN_NOTE = "Written by the local cloud stand-in; no model was asked.";

function blockAfter(lines, marker) {
  const at = lines.indexOf(marker);
  if (at < 0) return [];
  const block = [];
  for (let i = at + 1; i < lines.length && lines[i].trim() !== ""; i += 1) block.push(lines[i]);
  return block;
}

export function answerFor({ provider, prompt, imageBase64, imageMimeType }) {
  const text = String(prompt || "");
  const lines = text.split("\n");
  if (text.startsWith(MINUTES_START)) {
    const transcript = blockAfter(lines, "Transcript:");
    const points = transcript.slice(0, 5).map((line) => `- ${line.trim()}`);
    return [
      "## Meeting overview",
      `- Minutes of ${transcript.length} transcript line(s). ${STAND_IN_NOTE}`,
      "",
      "## Key discussion points",
      ...(points.length ? points : ["- None recorded"]),
      "",
      "## Decisions made",
      "- None recorded",
      "",
    ].join("\n");
  }
  if (text.startsWith(SCREENSHOT_START)) {
    const bytes = imageBase64 ? Buffer.from(String(imageBase64), "base64").length : 0;
    return [
      `Screenshot received: ${bytes} bytes of ${imageMimeType || "image/jpeg"}.`,
      "",
      `- Provider: ${provider}`,
      `- ${STAND_IN_NOTE}`,
      "",
    ].join("\n");
  }
  const at = lines.indexOf(QUESTION_MARK);
  if (at >= 0) {
    const question = lines
      .slice(at + 1)
      .join("\n")
      .trim();
    const docs = blockAfter(lines, DOCS_MARK);
    const docLine =
      docs.length && !docs[0].startsWith(NO_DOCS)
        ? `- From the documents: ${docs.join(" ").trim()}`
        : "- No document matched.";
    return [`Answer to: ${question}`, "", docLine, `- Provider: ${provider}`, `- ${STAND_IN_NOTE}`, ""].join("\n");
  }
  const first = lines.find((line) => line.trim() !== "") || "";
  return [`Echo: ${first.trim()}`, "", `- Provider: ${provider}`, `- ${STAND_IN_NOTE}`, ""].join("\n");
}

// Pieces of a streamed answer: about three words each, cut on byte
// offsets so a scripted fault can split a multi-byte character.
export function pieceBoundaries(buffer, { pieceBytes, splitMultibyte } = {}) {
  const cuts = new Set();
  if (pieceBytes && pieceBytes > 0) {
    for (let i = pieceBytes; i < buffer.length; i += pieceBytes) cuts.add(i);
  } else {
    let words = 0;
    for (let i = 1; i < buffer.length; i += 1) {
      if (buffer[i - 1] === 0x20 && buffer[i] !== 0x20) {
        words += 1;
        if (words % 3 === 0) cuts.add(i);
      }
    }
  }
  if (splitMultibyte) {
    const lead = buffer.findIndex((b) => b >= 0xc0);
    if (lead >= 0) cuts.add(lead + 1);
  }
  const sorted = [...cuts].filter((c) => c > 0 && c < buffer.length).sort((a, b) => a - b);
  const pieces = [];
  let start = 0;
  for (const cut of sorted) {
    pieces.push(buffer.subarray(start, cut));
    start = cut;
  }
  if (start < buffer.length || pieces.length === 0) pieces.push(buffer.subarray(start));
  return pieces;
}
