// The real program: it starts, loads its page from the embedded assets, passes
// granted commands, refuses the others, and ends with 0 when its window closes.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { Program } from "./harness.mjs";

test("the program starts, serves its page and tests every call", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());

  assert.equal(await p.execute("return location.href"), "quorix://localhost/index.html");
  assert.equal(await p.execute("return document.title"), "Quorix AI");
  // The page's script and style sheet came from the embedded assets.
  assert.ok(await p.execute("return document.scripts.length > 0 && document.styleSheets.length > 0"));

  assert.deepEqual(await p.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
  assert.deepEqual(await p.invoke("plugin:window|set_title", { title: "x" }), {
    ok: false,
    reason: "Command plugin:window|set_title not allowed by ACL",
  });
  assert.deepEqual(await p.invoke("delete_everything"), {
    ok: false,
    reason: "Command delete_everything not allowed by ACL",
  });
  assert.deepEqual(await p.invoke("check_mac_audio_permission"), {
    ok: false,
    reason: "Command check_mac_audio_permission not found",
  });
  assert.deepEqual(await p.invoke("plugin:app|version"), { ok: false, reason: "Command plugin:app|version not found" });
  assert.deepEqual(await p.invoke("save_to_downloads", { filename: 7 }), {
    ok: false,
    reason: "invalid args `filename` for command `save_to_downloads`: invalid type: number, expected a string",
  });
  // A save (a task, off the main thread) answers with the path it wrote, its
  // name cleaned of a right-to-left override.
  const saved = await p.invoke("save_to_downloads", { filename: "QZ\u202Etxt.md", content: "# Session\n" });
  assert.deepEqual(saved, { ok: true, value: join(p.home, "Downloads", "QZ_txt.md") });
  assert.equal(readFileSync(saved.value, "utf8"), "# Session\n");
  const size = await p.invoke("plugin:window|outer_size");
  assert.ok(size.ok && size.value.width >= 360 && size.value.height >= 420, JSON.stringify(size));

  // An asset the page never asks for is served all the same; an unknown path gives the page.
  const icon = await p.execute('return fetch("/quorix.jpg").then(r => r.headers.get("content-type") + " " + r.status)');
  assert.equal(icon, "image/jpeg 200");
  const fallback = await p.execute(
    'return fetch("/no/such/file").then(r => r.text()).then(t => t.includes("id=\\"root\\""))',
  );
  assert.equal(fallback, true);

  // Events: the page listens, native code (through the page's emit) delivers,
  // in order: a marker emitted after the event comes after it, and after
  // anything more that the event gave.
  const got = await p.cmd("POST", "/execute/async", {
    script: `const done = arguments[0];
      window.__quorix_event_seen = [];
      const prev = window.__quorix_event;
      window.__quorix_event = (name, payload) => {
        window.__quorix_event_seen.push([name, payload]);
        if (name === 'ping-marker') done(window.__quorix_event_seen);
        prev && prev(name, payload);
      };
      const h = window.webkit.messageHandlers.quorix;
      h.postMessage({cmd: 'plugin:event|listen', args: {event: 'ping-test', handler: 4242}})
        .then(() => h.postMessage({cmd: 'plugin:event|listen', args: {event: 'ping-marker', handler: 4243}}))
        .then(() => h.postMessage({cmd: 'plugin:event|emit', args: {event: 'ping-test', payload: {n: 1}}}))
        .then(() => h.postMessage({cmd: 'plugin:event|emit', args: {event: 'ping-marker', payload: null}}));`,
    args: [],
  });
  assert.deepEqual(got, [
    ["ping-test", { n: 1 }],
    ["ping-marker", null],
  ]);

  // Closing the window "main" ends the process with 0.
  await p.invoke("plugin:window|close").catch(() => {});
  assert.equal(await p.waitForExit(), 0);
});

test("a deep link among the start-up arguments is kept for the page and changes nothing else", async (t) => {
  const p = await new Program({ args: ["ravuridi://open?x=1", "https://example.com/not-ours"] }).start();
  t.after(() => p.stop());
  assert.deepEqual(await p.invoke("plugin:deep-link|get_current"), { ok: true, value: ["ravuridi://open?x=1"] });
  assert.deepEqual(await p.invoke("plugin:deep-link|register", { scheme: "x" }), {
    ok: false,
    reason: "Command plugin:deep-link|register not allowed by ACL",
  });
  assert.equal(p.exitCode(), null);
});

// The GL driver of a machine without a GPU is Mesa's software one, which
// brings LLVM along: the program's own process, which only copies the pages
// the web process draws, must not load it. The web process still has its GL
// and draws: the page's animation frames run.
const hasRenderNode = existsSync("/dev/dri") && readdirSync("/dev/dri").some((n) => n.startsWith("renderD"));
const glLibraries = (pid) => [
  ...new Set(
    readFileSync(`/proc/${pid}/maps`, "utf8").match(/\S*(libLLVM|_dri\.so|libGLX_mesa|libEGL_mesa)\S*/g) || [],
  ),
];

test(
  "without a GPU the program loads no GL driver; its web process draws with one",
  { skip: hasRenderNode && "this machine has a GPU render node" },
  async (t) => {
    const p = await new Program().start();
    t.after(() => p.stop());
    assert.equal(await p.execute("return document.title"), "Quorix AI");
    const frames = await p.cmd("POST", "/execute/async", {
      script: "const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));",
      args: [],
    });
    assert.equal(frames, true);
    assert.deepEqual(glLibraries(p.pid()), []);
    const web = p.webProcess();
    assert.ok(web, "the web process");
    assert.ok(
      glLibraries(web).some((l) => l.includes("_dri.so")),
      "the web process draws with GL",
    );
    // The variables that kept GL out were this process's alone.
    const environ = readFileSync(`/proc/${web}/environ`, "utf8").split("\0");
    assert.equal(
      environ.find((e) => e.startsWith("GDK_GL=") || e.startsWith("__EGL_VENDOR_LIBRARY_FILENAMES=")),
      undefined,
    );
  },
);
