// How quickly the overlay of the real program paints an answer: shared by
// the overlay's benchmark scripts. Typed questions are sent through the chat
// row, which must be open; the local cloud logs when it sent each answer's
// first and last piece, and the page records, for every change of the
// answer's text, the frame that paints it.
import { waitFor } from "../../tests/e2e/harness.mjs";
import { admin } from "../../tests/e2e/cloud.mjs";
import { clickButton } from "../../tests/e2e/session.mjs";

export const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

// In the page: window.__inFrame is true while an animation frame's callbacks
// (and their microtasks) run, and window.__raf is the page's own
// requestAnimationFrame. Installed once.
const WATCH_FRAMES = `
  if (!window.__raf) {
    window.__inFrame = false;
    const raf = (window.__raf = window.requestAnimationFrame.bind(window));
    window.requestAnimationFrame = (callback) => raf((time) => {
      window.__inFrame = true;
      try {
        callback(time);
      } finally {
        // After the callback's own microtasks, among them the observers'.
        queueMicrotask(() => { window.__inFrame = false; });
      }
    });
  }
  return true;`;

/** Lets the page tell whether its code runs inside an animation frame's callbacks (`window.__inFrame`). */
export const watchFrames = (p) => p.execute(WATCH_FRAMES);

// Records, for every change of the answer's text, the frame that paints it:
// window.__painted holds [text length, paint time by the wall clock, as the
// local cloud reads it]. A change made outside the animation frame's
// callbacks is painted by the next frame (its time: that frame's callback);
// a change made inside one of them is painted by that very frame (its time:
// when it was made).
const WATCH_ANSWER = `
  window.__painted = [];
  let pending = false;
  const answer = document.querySelector('.overlay-answer');
  const record = () => {
    const el = document.querySelector('.answer-md');
    window.__painted.push([el ? el.textContent.length : 0, Date.now()]);
  };
  new MutationObserver(() => {
    if (window.__inFrame) return record();
    if (pending) return;
    pending = true;
    window.__raf(() => {
      pending = false;
      record();
    });
  }).observe(answer, { subtree: true, childList: true, characterData: true });
  return true;`;

/** Starts recording the frames that paint the answer (`window.__painted`). */
export async function watchAnswer(p) {
  await watchFrames(p);
  await p.execute(WATCH_ANSWER);
}

/** Types `question` into the open chat row and sends it. */
export async function ask(p, question) {
  await p.execute(
    `const input = document.querySelector('.overlay-chat-input');
     const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     set.call(input, arguments[0]);
     input.dispatchEvent(new Event('input', { bubbles: true }));`,
    [question],
  );
  await clickButton(p, "Send");
}

async function lastStreamEntry() {
  const { requests } = await admin("GET", "/requests?path=/ai/chat-stream&limit=1");
  return requests[0];
}

/** The log entry of the streamed answer to `question`, once its last piece went out. */
export const sentAnswer = (question) =>
  waitFor(
    async () => {
      const entry = await lastStreamEntry();
      return entry && entry.body.prompt.includes(question) && entry.lastPieceAt !== undefined ? entry : null;
    },
    { what: `the answer to "${question}" sent`, timeout: 30000 },
  );

export const shownAnswer = (p) => p.execute('return document.querySelector(".answer-md")?.textContent || ""');

/**
 * The times (ms) from the local cloud's first piece of each of `count`
 * answers to typed questions to the frame that paints that text, with the
 * first piece sent `firstByteDelayMs` after the question (as a model
 * thinks). Needs `watchAnswer` and the chat row open.
 */
export async function firstPieceToPaint(p, { count, firstByteDelayMs, label = "" }) {
  const added = [];
  for (let i = 0; i < count; i += 1) {
    await p.execute("window.__painted = []");
    const question = `Question number ${i}${label} after ${firstByteDelayMs} ms?`;
    if (firstByteDelayMs > 0)
      await admin("POST", "/ai/faults", { path: "/ai/chat-stream", firstByteDelayMs, times: 1 });
    await ask(p, question);
    const entry = await sentAnswer(question);
    await waitFor(async () => (await shownAnswer(p)).includes("no model was asked"), {
      what: `answer ${i} on screen`,
    });
    // A new answer first empties the panel; its first text follows.
    const frames = await p.execute("return window.__painted");
    const emptied = frames.findIndex(([length]) => length === 0);
    const painted = frames.slice(emptied).find(([length]) => length > 0);
    added.push(painted[1] - entry.firstPieceAt);
  }
  return added;
}
