// The window of the real program as the page drives it: what the page draws
// reaches the screen, sizes and places read back at once, and a page's size
// below the configured minimum (the overlay's compact bar) is granted while
// the user's own resizing keeps the minimum.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { mainWindow, xdotool } from "./x11.mjs";

// The colour of one pixel of the screen, as "r,g,b".
function screenPixel(x, y) {
  const file = join(mkdtempSync(join(tmpdir(), "quorix-shot-")), "screen.png");
  execFileSync("import", ["-window", "root", file]);
  const txt = execFileSync("convert", [file, "-crop", `1x1+${x}+${y}`, "-depth", "8", "txt:-"], { encoding: "utf8" });
  return (txt.match(/\((\d+),(\d+),(\d+)/) || []).slice(1, 4).join(",");
}

// Runs `calls` ([command, args] of the window area) one after another in the page, with no pause between them.
function windowCalls(p, calls) {
  return p.cmd("POST", "/execute/async", {
    script: `const [calls, done] = arguments;
      const h = window.webkit.messageHandlers.quorix;
      (async () => {
        const out = [];
        for (const [cmd, args] of calls) out.push(await h.postMessage({ cmd: 'plugin:window|' + cmd, args: { label: 'main', ...args } }));
        return out;
      })().then(done, (e) => done(String(e && e.message || e)));`,
    args: [calls],
  });
}

test("the window shows what the page draws, and animation frames run", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const win = await waitFor(mainWindow, { what: "the window" });
  await p.execute(`document.body.insertAdjacentHTML('beforeend',
    '<div id="probe" style="position:fixed;inset:0;background:rgb(255,0,0);z-index:2147483647"></div>'); return true;`);
  await waitFor(() => screenPixel(win.x + 40, win.y + 40) === "255,0,0", { what: "the red page on screen" });
  await p.execute('document.getElementById("probe").style.background = "rgb(0,255,0)"; return true;');
  await waitFor(() => screenPixel(win.x + 40, win.y + 40) === "0,255,0", { what: "the change on screen" });
  const frames = await p.cmd("POST", "/execute/async", {
    script: `const done = arguments[0];
      let n = 0;
      const t0 = performance.now();
      const tick = () => (performance.now() - t0 < 1000 ? (n++, requestAnimationFrame(tick)) : done(n));
      requestAnimationFrame(tick);`,
    args: [],
  });
  assert.ok(frames >= 10, `${frames} animation frames in a second`);
});

test("sizes and places read back at once; a page may go below the minimum, the user may not", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(mainWindow, { what: "the window" });

  const [, size, , place] = await windowCalls(p, [
    ["set_size", { value: { Logical: { width: 1060, height: 620 } } }],
    ["outer_size", {}],
    ["set_position", { value: { Physical: { x: 846, y: 446 } } }],
    ["outer_position", {}],
  ]);
  assert.deepEqual(size, { width: 1060, height: 620 });
  assert.deepEqual(place, { x: 846, y: 446 });
  await waitFor(() => mainWindow().width === 1060 && mainWindow().x === 846, { what: "the window moved" });

  await windowCalls(p, [["set_size", { value: { Logical: { width: 640, height: 88 } } }]]);
  await waitFor(() => mainWindow().width === 640 && mainWindow().height === 88, {
    what: `640 x 88, not ${JSON.stringify(mainWindow())}`,
  });

  await windowCalls(p, [["set_size", { value: { Logical: { width: 420, height: 640 } } }]]);
  const small = await waitFor(() => (mainWindow().width === 420 && mainWindow().height === 640 ? mainWindow() : null), {
    what: "the small window",
  });
  xdotool("windowsize", small.id, "200", "200");
  await waitFor(() => mainWindow().width === 360 && mainWindow().height === 420, {
    what: `the configured minimum of 360 x 420, not ${JSON.stringify(mainWindow())}`,
  });
});
