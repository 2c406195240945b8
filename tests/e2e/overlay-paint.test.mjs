// What the user sees of the live overlay in the real program: after each kind
// of change (answers streamed, the chat row opening and closing, an error
// shown and cleared, compact mode and back, the transcript growing) the
// window's pixels are exactly what a full repaint gives, with nothing of an
// earlier frame left under the new one. Only the parts that change by
// themselves are left out of the comparison: the blinking caret, the session
// clock and the microphone's level.
//
// The pictures of each step are kept under build/test-output/overlay-paint
// (the picture shown, the one after the repaint and where they differ), so
// that a failure can be looked at.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { Program, ROOT, sleep, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  clickButton,
  errorLine,
  exists,
  newAccount,
  openOverlay,
  OVERLAY,
  signIn,
  transcriptLines,
  waitForAnswer,
} from "./session.mjs";
import { captureWindow, differingPixels, forceRepaint, mainWindow, xdotool } from "./x11.mjs";

const PICTURES = join(ROOT, "build/test-output/overlay-paint");
const QUESTION = "Tell me what a closure is in JavaScript.";

// The parts of the overlay that change by themselves, in window pixels (the
// page's pixels are the window's at scale 1), with a margin.
const changingParts = (p) =>
  p.execute(`return [...document.querySelectorAll('.caret, .overlay-clock, .overlay-level, .overlay-mic')].map((e) => {
    const r = e.getBoundingClientRect();
    return { x: Math.floor(r.left) - 2, y: Math.floor(r.top) - 2, width: Math.ceil(r.width) + 4, height: Math.ceil(r.height) + 4 };
  })`);

// A picture of the window once it holds still: two captures in a row agree.
async function steadyPicture(p, id, file) {
  const other = `${file}.next.png`;
  await waitFor(
    async () => {
      const masks = await changingParts(p);
      captureWindow(id, file, masks);
      await sleep(150);
      captureWindow(id, other, masks);
      return differingPixels(file, other) === 0;
    },
    { what: `the window to hold still for ${file}`, timeout: 30000 },
  );
  rmSync(other);
}

// The window as shown, against the same window drawn anew: gives the count
// of pixels that differ and keeps the three pictures.
async function pixelsLeftOver(p, step) {
  const { id } = mainWindow();
  const shown = join(PICTURES, `${step}-shown.png`);
  const repainted = join(PICTURES, `${step}-repainted.png`);
  await steadyPicture(p, id, shown);
  await forceRepaint(id);
  await steadyPicture(p, id, repainted);
  return differingPixels(shown, repainted, join(PICTURES, `${step}-diff.png`));
}

const answered = (p, pattern) => waitForAnswer(p, (text) => pattern.test(text), `an answer ${pattern}`);
const blurInput = (p) => p.execute("document.activeElement?.blur(); return true");
const transcriptText = async (p) => (await transcriptLines(p)).join(" ");

test("the overlay shows no old paint", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  rmSync(PICTURES, { recursive: true, force: true });
  mkdirSync(PICTURES, { recursive: true });
  const { email, password } = await newAccount(admin, "paint");
  await admin("DELETE", "/ai/faults");
  t.after(() => admin("DELETE", "/ai/faults"));
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: QUESTION });

  const p = await new Program().start();
  t.after(() => p.stop());
  await signIn(p, email, password);
  await openOverlay(p);
  await waitFor(() => exists(p, ".overlay-line"), { what: "a transcript line", timeout: 30000 });
  // From here on the microphone hears silence, so the transcript holds still.
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "" });

  const steps = [
    [
      "streamed-answer",
      async () => {
        xdotool("key", "ctrl+shift+Return");
        await answered(p, /Written by the local cloud stand-in/);
      },
    ],
    [
      "screenshot-answer",
      async () => {
        await clickButton(p, "Screenshot");
        await answered(p, /Screenshot received/);
      },
    ],
    [
      "chat-row-opened",
      async () => {
        await clickButton(p, "Chat");
        await waitFor(() => exists(p, ".overlay-chat-input"), { what: "the chat row" });
        await blurInput(p); // the text cursor blinks
      },
    ],
    [
      "chat-answer",
      async () => {
        await p.type(".overlay-chat-input", "What is a promise?");
        await clickButton(p, "Send");
        await answered(p, /Answer to: What is a promise\?/);
        await blurInput(p);
      },
    ],
    [
      "chat-row-closed",
      async () => {
        await clickButton(p, "Chat");
        await waitFor(async () => !(await exists(p, ".overlay-chat")), { what: "the chat row to close" });
      },
    ],
    [
      "error-shown",
      async () => {
        await admin("POST", "/ai/faults", {
          path: "/ai/chat-stream",
          status: 500,
          body: { error: "The model is busy." },
          times: 1,
        });
        await clickButton(p, "Screenshot");
        await waitFor(async () => (await errorLine(p)) !== null, { what: "the error line" });
      },
    ],
    [
      "error-cleared",
      async () => {
        await clickButton(p, "Screenshot");
        await answered(p, /Screenshot received/);
        assert.equal(await errorLine(p), null);
      },
    ],
    [
      "compact",
      async () => {
        await p.click(`${OVERLAY} [aria-label="Compact mode"]`);
        await waitFor(() => mainWindow()?.height === 88, { what: "the compact bar" });
      },
    ],
    [
      "compact-left",
      async () => {
        await p.click(`${OVERLAY} [aria-label="Compact mode"]`);
        await waitFor(() => mainWindow()?.height === 620, { what: "the normal window" });
        await waitFor(() => exists(p, ".overlay-line"), { what: "the transcript again" });
      },
    ],
    [
      "transcript-grown",
      async () => {
        await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "Line {n}." });
        await waitFor(async () => /Line 3\b/.test(await transcriptText(p)), {
          what: "three more lines",
          timeout: 30000,
        });
        await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "" });
        // Requests under way may still bring a line: wait for a still transcript.
        let last = "";
        await waitFor(
          async () => {
            const now = await transcriptText(p);
            const still = now === last;
            last = now;
            return still;
          },
          { what: "the transcript to hold still", interval: 2000, timeout: 30000 },
        );
      },
    ],
  ];
  for (const [step, change] of steps) {
    await t.test(`after ${step.replaceAll("-", " ")}, no old paint`, async () => {
      await change();
      const left = await pixelsLeftOver(p, step);
      assert.equal(left, 0, `${left} pixels differ from a full repaint; pictures in ${PICTURES}/${step}-*.png`);
    });
  }
});
