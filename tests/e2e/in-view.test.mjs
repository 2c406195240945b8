// What the user is looking at in the real program's small window: when the
// create-account form shows an error, its "Create account" button is in
// view, at the configured size and at the smallest; the new account's name
// shows from the first frame after it is created; after a download from a
// scrolled list or session detail, the "Saved to …" notice is in view.
//
// Each case keeps a picture of the window under build/test-output/in-view.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { Program, ROOT, sleep, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { AUTH, CREATE_SESSION, clickInRow, openSessionsTab, signIn, waitForElement } from "./session.mjs";
import { captureWindow, cropPicture, differingPixels, mainWindow, picturePixel, xdotool } from "./x11.mjs";

const PICTURES = join(ROOT, "build/test-output/in-view");
rmSync(PICTURES, { recursive: true, force: true });
mkdirSync(PICTURES, { recursive: true });

// Page pixels are the window's at scale 1.
const RECT = `const rect = (el) => { const r = el.getBoundingClientRect();
  return { left: Math.round(r.left), top: Math.round(r.top), right: Math.round(r.right), bottom: Math.round(r.bottom) }; };`;

const within = (inner, outer) =>
  inner.top >= outer.top && inner.bottom <= outer.bottom && inner.left >= outer.left && inner.right <= outer.right;

// Sizes the window as a user would, and waits until the page has it.
async function sizeWindow(p, width, height) {
  xdotool("windowsize", mainWindow().id, String(width), String(height));
  await waitFor(() => p.execute("return [innerWidth, innerHeight].join('x')").then((s) => s === `${width}x${height}`), {
    what: `the page at ${width}x${height}`,
  });
}

const PURPLE = [0x76, 0x3b, 0xd2]; // the primary button
const near = (rgb, want) => rgb.every((v, i) => Math.abs(v - want[i]) <= 24);

test("creating an account in the small window", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitForElement(p, AUTH);
  await p.execute(`[...document.querySelectorAll('[role=tab]')].find((e) => e.textContent === 'Sign up').click()`);
  await p.type("input[autocomplete=name]", "Ada Tester");
  await p.type("input[type=email]", `in-view-${Date.now()}@example.com`);
  await p.type("input[type=password]", "five5"); // too short: the account service refuses it

  for (const [width, height] of [
    [420, 640], // the configured size
    [360, 420], // the smallest
  ]) {
    await t.test(`at ${width}x${height} an error keeps the button in view`, async () => {
      await sizeWindow(p, width, height);
      // The form's foot in view, as a user who scrolled down to the button;
      // then Enter (no driver click, which would scroll on its own).
      const shown = await p.cmd("POST", "/execute/async", {
        script: `${RECT} const done = arguments[0];
          const body = document.querySelector('.auth-body');
          body.scrollTop = body.scrollHeight;
          const earlier = document.querySelector('.auth-error');
          document.querySelector('.auth-form').requestSubmit();
          // This submission's error: a new box (a submission clears the last one first), the button free again.
          const seen = () => {
            const error = document.querySelector('.auth-error');
            return error && error !== earlier && !document.querySelector('.auth-form button[type=submit]').disabled;
          };
          const wait = () => seen()
            ? requestAnimationFrame(() => requestAnimationFrame(() => done({
                body: rect(body),
                errorBox: rect(document.querySelector('.auth-error')),
                button: rect(document.querySelector('.auth-form button[type=submit]')),
                text: document.querySelector('.auth-error').textContent })))
            : setTimeout(wait, 50);
          wait();`,
        args: [],
      });
      const file = join(PICTURES, `create-account-error-${width}x${height}.png`);
      captureWindow(mainWindow().id, file);
      assert.equal(shown.text, "Password must be at least 6 characters.");
      assert.ok(
        within(shown.button, shown.body),
        `button ${JSON.stringify(shown.button)} in ${JSON.stringify(shown.body)}`,
      );
      assert.ok(
        within(shown.errorBox, shown.body),
        `error ${JSON.stringify(shown.errorBox)} in ${JSON.stringify(shown.body)}`,
      );
      // On screen: the button's purple at its middle and just above its lower edge.
      const middle = Math.round((shown.button.left + shown.button.right) / 2);
      for (const y of [shown.button.top + 4, shown.button.bottom - 4]) {
        const rgb = picturePixel(file, middle, y);
        assert.ok(near(rgb, PURPLE), `pixel ${rgb} at ${middle},${y} of ${file} is not the button's purple`);
      }
    });
  }

  await t.test("once created, the create-session screen names the account from its first frame", async () => {
    // Every name the sign-out button shows, in order.
    await p.execute(`window.__names = [];
      new MutationObserver(() => {
        const name = document.querySelector('.sign-out-name')?.textContent;
        if (name != null && window.__names.at(-1) !== name) window.__names.push(name);
      }).observe(document.body, { childList: true, subtree: true, characterData: true });
      return true`);
    await p.type("input[type=password]", "ada-password");
    await p.execute("document.querySelector('.auth-form').requestSubmit(); return true");
    await waitForElement(p, CREATE_SESSION);
    await sleep(1000); // a name that came late would show by now
    assert.deepEqual(await p.execute("return window.__names"), ["Ada Tester"]);
  });
});

// A session record as another client writes it: `lines` transcript lines.
function session(id, title, day, lines) {
  const at = `2024-05-${String(day).padStart(2, "0")}T09:30:00.000Z`;
  return {
    id,
    title,
    startedAt: at,
    description: "",
    selectedDocIds: [],
    endedAt: `2024-05-${String(day).padStart(2, "0")}T10:00:00.000Z`,
    segments: Array.from({ length: lines }, (_, i) => ({
      id: `s${i}`,
      text: `Line ${i + 1} of what was said in the meeting about the quarter.`,
      role: i % 2 ? "you" : "them",
      timestamp: at,
      isFinal: true,
    })),
    answers: [],
    summary: "Agreed on the plan.",
    summaryStatus: "complete",
    audioPath: null,
  };
}

test(
  "a download's notice shows in view of a scrolled list and detail",
  { skip: !cloud && "no local cloud in this run" },
  async (t) => {
    const uid = `in-view-${Date.now()}`;
    const email = `${uid}@example.com`;
    const password = "in-view-password";
    const sessions = Array.from({ length: 12 }, (_, i) =>
      session(`s-${i + 1}`, `Session ${i + 1}`, i + 1, i === 0 ? 80 : 2),
    );
    await admin("POST", "/seed", {
      accounts: [{ uid, email, password }],
      documents: Object.fromEntries(sessions.map((s) => [`users/${uid}/sessions/${s.id}`, s])),
    });
    const p = await new Program().start();
    t.after(() => p.stop());
    await signIn(p, email, password);
    await waitForElement(p, CREATE_SESSION);
    await openSessionsTab(p);

    // Scrolls `scroller` to its end, takes a picture, presses the Download
    // button `press` finds, and once the notice shows gives where it is.
    async function downloadFromBelow(name, scroller, press) {
      await p.execute(`const s = document.querySelector(arguments[0]); s.scrollTop = s.scrollHeight; return true`, [
        scroller,
      ]);
      const { id } = mainWindow();
      const before = join(PICTURES, `${name}-before.png`);
      await p.cmd("POST", "/execute/async", {
        script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
        args: [],
      });
      captureWindow(id, before);
      const shown = await p.cmd("POST", "/execute/async", {
        script: `${RECT} const [scroller, done] = arguments;
        (${press})();
        const wait = () => {
          const notice = document.querySelector('.notice-box');
          const failed = document.querySelector('.error-box');
          if (failed) return done({ failed: failed.textContent });
          if (!notice) return setTimeout(wait, 20);
          requestAnimationFrame(() => requestAnimationFrame(() =>
            done({ notice: rect(notice), scroller: rect(document.querySelector(scroller)), text: notice.textContent })));
        };
        wait();`,
        args: [scroller],
      });
      assert.equal(shown.failed, undefined);
      const after = join(PICTURES, `${name}.png`);
      captureWindow(id, after);
      assert.match(shown.text, /^Saved to .+_summary( \(\d+\))?\.md$/);
      assert.ok(
        within(shown.notice, shown.scroller),
        `notice ${JSON.stringify(shown.notice)} out of the visible ${JSON.stringify(shown.scroller)}`,
      );
      // On screen: the picture changed where the notice is.
      const area = (file) => {
        const out = file.replace(/\.png$/, "-notice-area.png");
        const { left, top, right, bottom } = shown.notice;
        cropPicture(file, out, left, top, right - left, bottom - top);
        return out;
      };
      const changed = differingPixels(area(before), area(after));
      assert.ok(changed > 200, `only ${changed} pixels changed where the notice should show`);
    }

    await t.test("from a row at the foot of the list", async () => {
      await downloadFromBelow(
        "notice-list",
        ".session-list",
        `() => [...document.querySelectorAll('.session-row')].at(-1).querySelector('button[aria-label=Download]').click()`,
      );
    });

    await t.test("from the detail scrolled to its transcript's end", async () => {
      // The list's notice goes by itself after a few seconds.
      await waitFor(async () => !(await p.execute("return !!document.querySelector('.notice-box')")), {
        what: "the list's notice to go",
      });
      await clickInRow(p, "Session 1", ".session-row-open");
      await waitForElement(p, "[data-screen=session-detail]");
      await downloadFromBelow(
        "notice-detail",
        ".detail-body",
        `() => [...document.querySelectorAll('.detail-actions button')].find((b) => b.textContent === 'Download').click()`,
      );
    });
  },
);
