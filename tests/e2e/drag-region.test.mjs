// Moving the window by its drag regions in the real program, under a window
// manager: a press, a pointer move and a release move the window with the
// pointer; a quick click (press and release back to back, as a touchpad tap
// or `xdotool click` gives them) moves nothing, now or at the next pointer
// move.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, sleep, waitFor } from "./harness.mjs";
import { AUTH, exists } from "./session.mjs";
import { mainWindow, xdotool } from "./x11.mjs";

// The screen point at the middle of the sign-in screen's title ("Quorix
// AI"), in the title bar's drag region. Page pixels are the window's at scale 1.
async function titlePoint(p, win) {
  const at = await p.execute(`const r = document.querySelector('.title-bar-title').getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const hit = document.elementFromPoint(x, y);
    return { x, y, dragRegion: !!hit.closest('.drag-region') && !hit.closest('.no-drag') };`);
  assert.ok(at.dragRegion, "the title lies in a drag region");
  return { x: win.x + at.x, y: win.y + at.y };
}

// Counts the mouse buttons released over the page from now on.
const countReleases = (p) =>
  p.execute("window.__releases = 0; window.addEventListener('mouseup', () => window.__releases++, true); return true");
const releases = (p) => p.execute("return window.__releases");
const pressed = (p) => p.execute("return window.__presses");
const countPresses = (p) =>
  p.execute("window.__presses = 0; window.addEventListener('mousedown', () => window.__presses++, true); return true");

// The page's calls reach the program in order: once this one has its answer,
// the program has also handled the start of a move that the press asked for.
const callsHandled = (p) => p.invoke("plugin:window|outer_position");

const place = (w) => `${w.x},${w.y}`;

test("a quick click on a drag region moves nothing; a press, a move and a release move the window", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => exists(p, AUTH), { what: "the sign-in screen" });
  await waitFor(mainWindow, { what: "the window" });
  await countReleases(p);
  await countPresses(p);

  await t.test("a quick click, then a pointer move: the window stays", async () => {
    const before = mainWindow();
    const title = await titlePoint(p, before);
    xdotool("mousemove", String(title.x), String(title.y), "click", "1");
    await waitFor(async () => (await releases(p)) === 1, { what: "the click to reach the page" });
    await callsHandled(p);
    xdotool("mousemove", String(title.x + 150), String(title.y + 120));
    await sleep(300);
    xdotool("mousemove", String(title.x + 240), String(title.y + 200));
    // A window glued to the pointer follows it within a few frames.
    const moved = await waitFor(() => place(mainWindow()) !== place(before), { timeout: 2000 }).catch(() => false);
    if (moved) xdotool("click", "1"); // lets the window go for the next step
    assert.equal(place(mainWindow()), place(before), "the window followed the pointer after a quick click");
  });

  await t.test("a press, a move and a release move the window with the pointer", async () => {
    const start = mainWindow();
    const title = await titlePoint(p, start);
    xdotool("mousemove", String(title.x), String(title.y), "mousedown", "1");
    await waitFor(async () => (await pressed(p)) === 2, { what: "the press to reach the page" });
    await callsHandled(p);
    for (const step of [30, 60, 90, 120]) {
      xdotool("mousemove", String(title.x + step), String(title.y + step / 2));
      await sleep(50);
    }
    await waitFor(() => place(mainWindow()) === `${start.x + 120},${start.y + 60}`, {
      what: `the window moved by 120,60 from ${place(start)}, not to ${place(mainWindow())}`,
    });
    xdotool("mouseup", "1");
    // Released, it stays where it was put.
    xdotool("mousemove", String(title.x + 300), String(title.y + 250));
    await sleep(500);
    assert.equal(place(mainWindow()), `${start.x + 120},${start.y + 60}`);
  });
});
