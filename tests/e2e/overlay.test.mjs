// The live overlay in the real program against the local cloud: a session is
// created, the answer hotkey streams an answer, a screenshot and a typed
// question are answered, the move menu puts the window at each of the six
// places, compact and expanded sizes, hiding and showing keep the window's
// place and size, a compact bar dragged elsewhere stays put while a menu
// opens, and End session brings back the small window inside the monitor.
// The microphone is WebKit's mock device; the local cloud's transcription is
// told what to hear.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, waitFor } from "./harness.mjs";
import { mainWindow, visibleWindows, xdotool } from "./x11.mjs";
import { admin, cloud } from "./cloud.mjs";
import {
  signIn,
  answerText,
  clickButton,
  clickMenuItem,
  newAccount,
  openOverlay,
  screenshotAndChatAnswers,
  waitForAnswer,
  OVERLAY,
  CREATE_SESSION,
} from "./session.mjs";

const SCREEN = { width: 1920, height: 1080 };

// Where a window of `w` x `h` sits in each cell of the 1920 x 1080 display at scale 1.
function expectedAt(position, w, h) {
  const [row, column] = position.split("-");
  const x = {
    left: 14,
    center: Math.max(14, Math.round((SCREEN.width - w) / 2)),
    right: Math.max(14, SCREEN.width - w - 14),
  }[column];
  const y = row === "top" ? 40 : Math.max(40, SCREEN.height - h - 14);
  return { x, y, width: w, height: h };
}

async function windowBecomes(want, what) {
  return waitFor(
    () => {
      const g = mainWindow();
      return g && Object.entries(want).every(([k, v]) => g[k] === v) ? g : null;
    },
    { what: `${what}: ${JSON.stringify(want)}, last ${JSON.stringify(mainWindow())}` },
  );
}

test("the live overlay in the real program", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  const { email, password } = await newAccount(admin, "overlay");
  await admin("DELETE", "/ai/faults");
  t.after(() => admin("DELETE", "/ai/faults"));
  // Whatever the mock microphone says, the transcription hears a question.
  await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "Tell me what a closure is in JavaScript." });

  const p = await new Program().start();
  t.after(() => p.stop());
  await signIn(p, email, password);

  await t.test("Create Session opens the overlay at 1060 x 620, top centre", async () => {
    await openOverlay(p);
    await windowBecomes(expectedAt("top-center", 1060, 620), "the opened overlay");
  });

  await t.test("speech reaches the transcript and the answer hotkey streams an answer", async () => {
    await waitFor(() => p.execute('return document.querySelectorAll(".overlay-line").length > 0'), {
      what: "a transcript line",
      timeout: 30000,
    });
    const pieces = await p.cmd("POST", "/execute/sync", {
      script: `window.__answerTexts = [];
        const target = document.querySelector('.overlay-answer');
        new MutationObserver(() => {
          const el = document.querySelector('.answer-md');
          if (el) window.__answerTexts.push(el.textContent);
        }).observe(target, { subtree: true, childList: true, characterData: true });
        return true;`,
      args: [],
    });
    assert.equal(pieces, true);
    // Pieces of 16 bytes 200 ms apart: the first ones are on screen long before the last.
    await admin("POST", "/ai/faults", { path: "/ai/chat-stream", pieceBytes: 16, gapMs: 200, times: 1 });
    xdotool("key", "ctrl+shift+Return");
    await waitForAnswer(p, (text) => text.includes("Written by the local cloud stand-in"), "the whole answer");
    const seen = [...new Set(await p.execute("return window.__answerTexts"))];
    assert.ok(
      seen.length >= 2 && seen[0].length < seen.at(-1).length / 2,
      `the answer arrived in pieces: ${JSON.stringify(seen)}`,
    );
    assert.match(await answerText(p), /Answer to: .*closure/);
    assert.match(await p.execute('return document.querySelector(".overlay-question").textContent'), /closure/);
  });

  await t.test("a screenshot answer and a typed chat answer arrive", async () => {
    await screenshotAndChatAnswers(p, "What is a promise?");
    await clickButton(p, "Chat");
  });

  await t.test("the move menu puts the window at each of the six places", async () => {
    for (const position of ["top-left", "top-center", "top-right", "bottom-left", "bottom-center", "bottom-right"]) {
      await p.click(`${OVERLAY} [aria-label="Move overlay"]`);
      await p.click(`${OVERLAY} [data-position="${position}"]`);
      await windowBecomes(expectedAt(position, 1060, 620), position);
    }
  });

  await t.test("compact and expanded sizes keep the chosen place", async () => {
    await p.click(`${OVERLAY} [aria-label="Compact mode"]`);
    const compact = await windowBecomes(expectedAt("bottom-right", 640, 88), "compact");
    // The session menu gets room above the compact bar, which stays where it is on the screen.
    const top = (css) =>
      p.execute("return Math.round(document.querySelector(arguments[0]).getBoundingClientRect().top)", [css]);
    const barOnScreen = compact.y + (await top(".overlay-bar"));
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    const withMenu = await windowBecomes(expectedAt("bottom-right", 640, 258), "compact with its menu open");
    await waitFor(async () => withMenu.y + (await top(".overlay-bar")) === barOnScreen, {
      what: "the bar in its place",
    });
    assert.ok((await top(".overlay-menu-pop")) >= 0, "the whole menu is inside the window");
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await windowBecomes(expectedAt("bottom-right", 640, 88), "compact with its menu closed");
    await p.click(`${OVERLAY} [aria-label="Compact mode"]`);
    await windowBecomes(expectedAt("bottom-right", 1060, 620), "normal");
    await p.click(`${OVERLAY} [aria-label="Resize"]`);
    await windowBecomes(expectedAt("bottom-right", 1280, 760), "expanded");
  });

  await t.test(
    "hidden and shown again, by the hotkey or the menu, the window comes back where it was, at its size",
    async () => {
      const before = mainWindow();
      const { id, ...place } = before;
      xdotool("key", "ctrl+shift+h");
      await waitFor(() => visibleWindows("Quorix AI").length === 0, { what: "the window to hide" });
      xdotool("key", "ctrl+shift+h");
      await windowBecomes(place, "shown by the hotkey");
      await p.click(`${OVERLAY} [aria-label="Menu"]`);
      // "Hide overlay", clicked by the page: a driver's click waits for a frame the hidden window never draws.
      await p.execute(`document.querySelector('${OVERLAY} .overlay-menu-pop [role=menuitem]').click()`);
      await waitFor(() => visibleWindows("Quorix AI").length === 0, { what: "the window to hide" });
      xdotool("key", "ctrl+shift+h");
      await windowBecomes(place, 'shown after "Hide overlay"');
      assert.equal(mainWindow().id, id);
    },
  );

  await t.test("a compact bar dragged elsewhere stays put while a menu opens and closes", async () => {
    await p.click(`${OVERLAY} [aria-label="Compact mode"]`);
    const bar = await windowBecomes({ width: 640, height: 88 }, "compact");
    const dragTo = async (x, y) => {
      xdotool("windowmove", bar.id, String(x), String(y));
      await windowBecomes({ x, y, height: 88 }, "dragged");
    };
    const toggle = (label) => p.click(`${OVERLAY} [aria-label="${label}"]`);
    await dragTo(300, 200);
    await toggle("Menu");
    await windowBecomes({ x: 300, y: 200, height: 258 }, "room below the bar");
    await toggle("Menu");
    await windowBecomes({ x: 300, y: 200, height: 88 }, "the room given back");
    // Near the bottom the room goes above the bar, which stays where it is.
    await dragTo(700, SCREEN.height - 88 - 10);
    await toggle("Move overlay");
    await windowBecomes({ x: 700, y: SCREEN.height - 258 - 10, height: 258 }, "room above the bar");
    await toggle("Move overlay");
    await windowBecomes({ x: 700, y: SCREEN.height - 88 - 10, height: 88 }, "the room given back");
    await toggle("Compact mode");
    await windowBecomes({ width: 1280, height: 760 }, "expanded again");
  });

  await t.test("End session returns to the create-session screen at 420 x 640 inside the monitor", async () => {
    await p.click(`${OVERLAY} [aria-label="Menu"]`);
    await clickMenuItem(p, "End session");
    await waitFor(() => p.execute("return !!document.querySelector(arguments[0])", [CREATE_SESSION]), {
      what: "the create-session screen",
    });
    const g = await windowBecomes({ width: 420, height: 640 }, "the small window");
    assert.ok(
      g.x >= 0 && g.y >= 0 && g.x + g.width <= SCREEN.width && g.y + g.height <= SCREEN.height,
      JSON.stringify(g),
    );
  });
});
