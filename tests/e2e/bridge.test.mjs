// The page bridge of the real program under floods and hostile input: events
// do not leak, malformed and outsized calls are answered, a dead web process
// gives the page back, and text that is not UTF-8 never ends the program.
import { test } from "node:test";
import assert from "node:assert/strict";
import { Program, sleep, waitFor } from "./harness.mjs";

const CHUNK_CHARS = 29868; // the text of one system-audio chunk event
const MiB = 1024 * 1024;

// Has the page listen to `name`, then emits it `count` times with a payload
// of `chars` characters, a few calls in flight at once; resolves with the
// number of events that came back to the page once every one has. The page
// pumps on its own and the test reads its count: a flood carries some
// hundred MiB through the bridge, which on a busy machine takes longer than
// any one WebDriver script may run (30 s).
async function flood(p, name, count, chars) {
  await p.execute(
    `const [name, count, chars] = arguments;
      const h = window.webkit.messageHandlers.quorix;
      const payload = 'x'.repeat(chars);
      window.__flood = window.__flood || {};
      const state = (window.__flood[name] = {sent: 0, received: 0, failed: null});
      if (!window.__flooding) {
        window.__flooding = true;
        const prev = window.__quorix_event;
        window.__quorix_event = (n, p) => { if (n in window.__flood) window.__flood[n].received++; else if (prev) prev(n, p); };
      }
      (async () => {
        await h.postMessage({cmd: 'plugin:event|listen', args: {event: name, handler: 424242}});
        while (state.sent < count) {
          const batch = [];
          for (let i = 0; i < 20 && state.sent < count; i++, state.sent++)
            batch.push(h.postMessage({cmd: 'plugin:event|emit', args: {event: name, payload}}));
          await Promise.all(batch);
        }
      })().catch((e) => (state.failed = String(e)));`,
    [name, count, chars],
  );
  // However long the whole flood takes, each event takes milliseconds: a
  // flood that has moved on by none for 30 s has lost one.
  let last = null;
  let movedAt = Date.now();
  for (;;) {
    const state = await p.execute("return window.__flood[arguments[0]]", [name]);
    if (state.failed) throw new Error(`${name}: a call failed: ${state.failed}`);
    if (state.received >= count) return state.received;
    if (state.sent !== last?.sent || state.received !== last?.received) movedAt = Date.now();
    else if (Date.now() - movedAt > 30_000)
      throw new Error(
        `${name}: ${state.sent} of ${count} events sent, ${state.received} came back, then nothing for 30 s`,
      );
    last = state;
    await sleep(250);
  }
}

test("events delivered to the page leave the program no bigger", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  // A warm-up, then two equal batches: a leak grows the program by about
  // what each batch carried, every time.
  const batch = 3000;
  const carried = batch * CHUNK_CHARS;
  assert.equal(await flood(p, "flood-warm-up", 500, CHUNK_CHARS), 500);
  const before = p.memoryPss();
  assert.equal(await flood(p, "flood-a", batch, CHUNK_CHARS), batch);
  const middle = p.memoryPss();
  assert.equal(await flood(p, "flood-b", batch, CHUNK_CHARS), batch);
  const after = p.memoryPss();
  const growth = [middle - before, after - middle].map((g) => (g / MiB).toFixed(1));
  const report = `growth per batch carrying ${(carried / MiB).toFixed(0)} MiB: ${growth.join(", ")} MiB`;
  t.diagnostic(report);
  assert.ok(after - middle < carried / 4, report);
  assert.ok(after - before < carried / 2, report);
});

test("malformed, outsized and hostile calls are answered and the bridge stays up", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  const post = (message) =>
    p.cmd("POST", "/execute/async", {
      script: `const [message, done] = arguments;
        window.webkit.messageHandlers.quorix.postMessage(message)
          .then((value) => done({ok: true, value}), (e) => done({ok: false, reason: e.message}));`,
      args: [message],
    });
  for (const message of ["capture_screen", 42, null, [], { cmd: 7 }, { args: {} }])
    assert.deepEqual(await post(message), { ok: false, reason: "malformed command call" }, JSON.stringify(message));

  // A name is quoted short, and whole up to a NUL and past it.
  const long = await p.invoke("x".repeat(5 * MiB));
  assert.equal(long.ok, false);
  assert.equal(long.reason, `Command ${"x".repeat(80)}\u2026 not allowed by ACL`);
  assert.deepEqual(await p.invoke("bad\u0000name"), {
    ok: false,
    reason: "Command bad\\u0000name not allowed by ACL",
  });
  assert.deepEqual(await p.invoke("plugin:event|listen", { event: "hotkey-answer", handler: 0 }), {
    ok: false,
    reason: "invalid args `handler` for command `listen`: expected a positive integer",
  });

  // Sizes and positions: refused when no int holds them, else kept on the monitor.
  const monitor = (await p.invoke("plugin:window|current_monitor")).value;
  for (const width of [1e308, 2 ** 31, -640])
    assert.deepEqual(await p.invoke("plugin:window|set_size", { value: { Logical: { width, height: 600 } } }), {
      ok: false,
      reason: "invalid args `value` for command `set_size`: width and height must be above 0 and at most 2147483647",
    });
  assert.deepEqual(await p.invoke("plugin:window|set_size", { value: { Logical: { width: 1e9, height: 1e9 } } }), {
    ok: true,
    value: null,
  });
  await waitFor(async () => (await p.invoke("plugin:window|outer_size")).value.width > 420, { what: "the resize" });
  const size = (await p.invoke("plugin:window|outer_size")).value;
  assert.ok(size.width <= monitor.size.width && size.height <= monitor.size.height, JSON.stringify({ size, monitor }));
  assert.equal((await p.invoke("plugin:window|set_position", { value: { Physical: { x: -1e9, y: 1e9 } } })).ok, true);
  assert.equal((await p.invoke("plugin:window|set_position", { value: { Physical: { x: 1e308, y: 0 } } })).ok, false);

  assert.deepEqual(await p.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
  assert.equal(p.exitCode(), null);
});

test("a web process that dies is replaced and the page comes back", async (t) => {
  const p = await new Program().start();
  t.after(() => p.stop());
  // A message nested this deep ends the web process inside the engine.
  await p
    .cmd("POST", "/execute/async", {
      script: `const done = arguments[0];
        let v = 1;
        for (let i = 0; i < 30000; i++) v = [v];
        window.webkit.messageHandlers.quorix.postMessage({cmd: 'capture_screen', args: {v}}).then(done, done);`,
      args: [],
    })
    .catch(() => {});
  await p.reattach();
  assert.equal(await p.execute("return location.href"), "quorix://localhost/index.html");
  assert.deepEqual(await p.invoke("plugin:deep-link|get_current"), { ok: true, value: null });
  assert.equal(p.exitCode(), null);
});

test("a start-up argument that is not text is no deep link and ends nothing", async (t) => {
  const p = await new Program({ args: ["ravuridi://open?x=1"], rawArgs: ["ravuridi://open\\257"] }).start();
  t.after(() => p.stop());
  assert.deepEqual(await p.invoke("plugin:deep-link|get_current"), { ok: true, value: ["ravuridi://open?x=1"] });
  assert.equal(p.exitCode(), null);
});
