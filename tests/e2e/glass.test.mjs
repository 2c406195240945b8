// The frosted layers in the real program where the web view draws no
// backdrop filter (no compositing, as under Xvfb without a GPU): a pop-up
// ("glass-pop") and the overlay's panels ("glass-card") hide what lies under
// them. The test lays two opposite stripe patterns under the layer in turn
// and compares the layer's pixels: a see-through layer shows the stripes.
//
// Pictures under build/test-output/glass: each layer as the user sees it,
// and over each pattern.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { Program, ROOT, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { AUTH, OVERLAY, exists, newAccount, openOverlay, signIn, waitForElement } from "./session.mjs";
import { captureWindow, cropPicture, differingPixels, mainWindow } from "./x11.mjs";

const PICTURES = join(ROOT, "build/test-output/glass");
rmSync(PICTURES, { recursive: true, force: true });
mkdirSync(PICTURES, { recursive: true });

// With a GPU WebKit composites the page and draws the blur itself; the
// program is told not to composite, so the test sees the same page on any
// machine.
const NO_COMPOSITING = { WEBKIT_DISABLE_COMPOSITING_MODE: "1" };

// Lays stripes (`phase` 0 or 1: opposite colours) over the whole page, under
// its pop-ups (whose z-index is higher) but over everything else; or, with
// `under` "panels", under the page's content altogether.
const STRIPES = `const [phase, under, done] = arguments;
  let layer = document.getElementById('stripes');
  if (!layer) { layer = document.createElement('div'); layer.id = 'stripes'; document.body.append(layer); }
  const [a, b] = phase ? ['#000', '#fff'] : ['#fff', '#000'];
  Object.assign(layer.style, { position: 'fixed', inset: '0', pointerEvents: 'none', zIndex: under === 'panels' ? '-1' : '10',
    background: 'repeating-linear-gradient(45deg, ' + a + ' 0 4px, ' + b + ' 4px 8px)' });
  requestAnimationFrame(() => requestAnimationFrame(() => done(true)));`;

const rectOf = (p, css) =>
  p.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect();
     return { x: Math.round(r.left), y: Math.round(r.top), width: Math.round(r.width), height: Math.round(r.height) };`,
    [css],
  );

// The count of pixels of the area `areaOf` gives (window pixels, kept clear
// of the rounded corners) that differ between the layer over one pattern and
// over the other. A layout that moved between the two pictures (a status
// line coming in) is pictured again.
async function showsThrough(p, name, areaOf, under) {
  const { id } = mainWindow();
  for (let attempt = 0; attempt < 10; attempt++) {
    const pictures = [];
    const areas = [];
    for (const phase of [0, 1]) {
      await p.cmd("POST", "/execute/async", { script: STRIPES, args: [phase, under] });
      const area = await areaOf();
      const file = join(PICTURES, `${name}-over-stripes-${phase}.png`);
      captureWindow(id, file);
      const crop = join(PICTURES, `${name}-over-stripes-${phase}-layer.png`);
      cropPicture(file, crop, area.x + 14, area.y + 14, area.width - 28, area.height - 28);
      pictures.push(crop);
      areas.push(JSON.stringify({ ...area, after: await areaOf() }));
    }
    if (areas[0] !== areas[1]) continue;
    await p.execute("document.getElementById('stripes').remove(); return true");
    return differingPixels(pictures[0], pictures[1], join(PICTURES, `${name}-through.png`));
  }
  throw new Error(`the layout under ${name} kept moving`);
}

test(
  "frosted layers hide what lies under them where the web view draws no blur",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const { email, password } = await newAccount(admin, "glass");
    await admin("DELETE", "/ai/faults");
    t.after(() => admin("DELETE", "/ai/faults"));
    await admin("POST", "/ai/faults", { path: "/ai/transcribe", text: "" }); // the panels stay as they are

    const p = await new Program({ env: NO_COMPOSITING }).start();
    t.after(() => p.stop());
    await waitForElement(p, AUTH);

    await t.test('the move-overlay pop-up ("glass-pop") over the sign-in screen', async () => {
      await p.click('[aria-label="Move overlay"]');
      await waitForElement(p, ".move-menu-pop");
      captureWindow(mainWindow().id, join(PICTURES, "pop-up-over-sign-in.png"));
      const through = await showsThrough(p, "pop-up", () => rectOf(p, ".move-menu-pop"), "page");
      assert.equal(through, 0, `${through} pixels of the pop-up show what lies under it`);
      await p.click('[aria-label="Move overlay"]');
      await waitFor(async () => !(await exists(p, ".move-menu-pop")), { what: "the pop-up to close" });
    });

    await t.test('the overlay\'s answer panel ("glass-card")', async () => {
      await signIn(p, email, password);
      await openOverlay(p);
      await waitForElement(p, `${OVERLAY} .overlay-answer`);
      captureWindow(mainWindow().id, join(PICTURES, "overlay-panels.png"));
      // The panel's empty lower half: its own background, nothing that changes.
      const lowerHalf = async () => {
        const panel = await rectOf(p, ".overlay-answer");
        return { ...panel, y: panel.y + Math.round(panel.height / 2), height: Math.round(panel.height / 2) };
      };
      const through = await showsThrough(p, "answer-panel", lowerHalf, "panels");
      assert.equal(through, 0, `${through} pixels of the panel show what lies under it`);
    });
  },
);
