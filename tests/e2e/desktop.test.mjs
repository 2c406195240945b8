// The overlay's desktop side in the real program: the toggle and answer
// hotkeys, a second instance, the tray menu, and screen capture.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readdirSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, sleep, waitFor } from "./harness.mjs";
import { xdotool, visibleWindows, geometry, startTray, jpegPixel, openMenus, windowManagerSettled } from "./x11.mjs";

const TITLE = "Quorix AI";

// Counts the events of `name` that reach the page from now on.
async function countEvents(p, name) {
  await p.cmd("POST", "/execute/async", {
    script: `const [name, done] = arguments;
      window.__seen = window.__seen || {};
      window.__seen[name] = 0;
      if (!window.__counting) {
        window.__counting = true;
        const prev = window.__quorix_event;
        window.__quorix_event = (n, payload) => { if (n in window.__seen) window.__seen[n]++; if (prev) prev(n, payload); };
      }
      window.webkit.messageHandlers.quorix.postMessage({cmd: 'plugin:event|listen', args: {event: name, handler: 900001}})
        .then(() => done(true), (e) => done(String(e)));`,
    args: [name],
  });
  return () => p.execute("return window.__seen[arguments[0]]", [name]);
}

test("hotkeys: the toggle hides and shows the overlay, a held answer key gives one event", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => visibleWindows(TITLE).length > 0, { what: "the window" });

  const answers = await countEvents(p, "hotkey-answer");
  xdotool("keydown", "ctrl+shift+Return");
  await sleep(1500); // held: the keyboard repeats, the hotkey must not
  xdotool("keyup", "ctrl+shift+Return");
  await waitFor(async () => (await answers()) >= 1, { what: "the answer event" });
  // The toggle's key comes after the held key and its repeats: once it has
  // hidden the window, whatever they gave has reached the page.
  xdotool("key", "ctrl+shift+h");
  await waitFor(() => visibleWindows(TITLE).length === 0, { what: "the window to hide" });
  assert.equal(await answers(), 1);
  xdotool("key", "ctrl+shift+h");
  await waitFor(() => visibleWindows(TITLE).length > 0, { what: "the window to come back" });
});

test("a second instance starts although the first holds the hotkeys", async (t) => {
  const first = await new Program().start();
  t.after(() => first.stop());
  const second = await new Program().start();
  t.after(() => second.stop());
  assert.deepEqual(await second.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
  assert.equal(second.exitCode(), null);
});

test("screen capture gives the whole screen as a JPEG", async (t) => {
  execFileSync("xsetroot", ["-solid", "#2050e0"]);
  t.after(() => execFileSync("xsetroot", ["-solid", "#000000"]));
  const p = await new Program().start();
  t.after(() => p.stop());
  const shot = await p.invoke("capture_screen");
  assert.equal(shot.ok, true, JSON.stringify(shot).slice(0, 200));
  assert.match(shot.value, /^[A-Za-z0-9+/]+={0,2}$/);
  const { width, height, rgb } = jpegPixel(Buffer.from(shot.value, "base64"), 5, 5);
  assert.equal(`${width}x${height}`, "1920x1080");
  const [r, g, b] = rgb;
  assert.ok(Math.abs(r - 0x20) < 12 && Math.abs(g - 0x50) < 12 && Math.abs(b - 0xe0) < 12, `pixel ${rgb}`);
});

test('the tray menu\'s "Quit Quorix AI" ends the program with 0', async (t) => {
  const tray = await startTray();
  t.after(() => tray.stop());
  const p = await new Program().start();
  t.after(() => p.stop());
  // The tray icon is the small window of the same title.
  const icon = await waitFor(() => visibleWindows(TITLE).find((id) => geometry(id).width <= 64), {
    what: "the tray icon",
  });
  xdotool("mousemove", "--window", icon, "12", "12", "click", "1");
  await waitFor(() => openMenus().length > 0, { what: "the tray menu" });
  xdotool("key", "Up", "Return");
  assert.equal(await p.waitForExit(), 0);
});

test("the tray icon's image folder lasts as long as its program", async (t) => {
  const runtime = mkdtempSync(join(tmpdir(), "quorix-runtime-"));
  const ended = join(runtime, `quorix-tray-${spawnSync("true").pid}`); // left by a program that crashed
  mkdirSync(ended);
  const p = await new Program({ env: { XDG_RUNTIME_DIR: runtime } }).start();
  t.after(() => p.stop());
  assert.ok(existsSync(join(runtime, `quorix-tray-${p.pid()}`, "main-tray.png")));
  assert.equal(existsSync(ended), false);
  await p.invoke("plugin:window|close").catch(() => {});
  assert.equal(await p.waitForExit(), 0);
  assert.deepEqual(
    readdirSync(runtime).filter((name) => name.startsWith("quorix-tray-")),
    [],
  );
});

test("a deep-link event brings the hidden overlay forward; a malformed one does nothing", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  await waitFor(() => visibleWindows(TITLE).length > 0, { what: "the window" });
  assert.deepEqual(await p.invoke("plugin:window|hide"), { ok: true, value: null });
  await waitFor(() => visibleWindows(TITLE).length === 0, { what: "the window to hide" });
  await p.invoke("plugin:event|emit", { event: "deep-link://new-url", payload: { url: "ravuridi://x" } });
  // The toggle's key, handled after the malformed event, shows the window
  // only if that left it hidden; the answer key after it tells when it has
  // been handled, and the window manager then has its requests.
  const answers = await countEvents(p, "hotkey-answer");
  xdotool("key", "ctrl+shift+h", "ctrl+shift+Return");
  await waitFor(async () => (await answers()) >= 1, { what: "the answer event" });
  await windowManagerSettled();
  await waitFor(() => visibleWindows(TITLE).length > 0, { what: "the toggle to show the window" });
  assert.deepEqual(await p.invoke("plugin:window|hide"), { ok: true, value: null });
  await waitFor(() => visibleWindows(TITLE).length === 0, { what: "the window to hide" });
  await p.invoke("plugin:event|emit", { event: "deep-link://new-url", payload: ["ravuridi://open"] });
  await waitFor(() => visibleWindows(TITLE).length > 0, { what: "the window to come forward" });
});
