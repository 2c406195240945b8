// The AI API: bearer tokens, the wire format of the four calls, scripted
// faults as a client sees them, and real offline transcription.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { startCloud, admin, restSignUp } from "./helpers.js";

let cloud;
let info;
let token;
before(async () => {
  cloud = await startCloud();
  info = cloud.info;
  ({ idToken: token } = await restSignUp(info, "ai-user@example.test"));
});
after(() => cloud.close());

const ORIGIN = "quorix://localhost";

function post(route, body, extra = {}) {
  return fetch(`${info.api}${route}`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json", Origin: ORIGIN, ...extra },
    body: JSON.stringify(body),
  });
}

const answerPrompt = (question) =>
  [
    "Answer the question/statement below for a live interview.",
    "",
    "Relevant documents:",
    "[Kubernetes notes]",
    "A Deployment keeps Pods running.",
    "",
    "[Second doc]",
    "not quoted",
    "",
    "Question / statement to answer:",
    question,
  ].join("\n");

// Polls until `check` holds (at most 10 s).
async function waitUntil(check) {
  for (const end = Date.now() + 10_000; !(await check());) {
    if (Date.now() > end) throw new Error("timed out waiting");
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

// Reads a streamed body as the front end does: one read per piece, decoded
// with a streaming TextDecoder.
async function readStream(res) {
  const reader = res.body.getReader();
  const decoder = new TextDecoder();
  const raw = [];
  let text = "";
  for (;;) {
    const { done, value } = await reader.read();
    if (done) break;
    raw.push(Buffer.from(value));
    text += decoder.decode(value, { stream: true });
  }
  text += decoder.decode();
  return { raw, text };
}

test("every call needs a valid ID token of a live account", async () => {
  const { idToken: disabledToken } = await restSignUp(info, "soon-off@example.test");
  await admin(info, "POST", "/accounts/disable", { email: "soon-off@example.test" });
  const cases = [
    ["no header", {}],
    ["not bearer", { Authorization: `Basic ${token}` }],
    ["garbage", { Authorization: "Bearer abc.def.ghi" }],
    ["tampered", { Authorization: `Bearer ${token.slice(0, -4)}AAAA` }],
    ["disabled account", { Authorization: `Bearer ${disabledToken}` }],
  ];
  for (const [name, headers] of cases) {
    for (const [method, route] of [
      ["GET", "/ai/warm"],
      ["POST", "/ai/chat"],
      ["POST", "/ai/chat-stream"],
      ["POST", "/ai/transcribe"],
    ]) {
      const res = await fetch(`${info.api}${route}`, {
        method,
        headers: { "Content-Type": "application/json", Origin: ORIGIN, ...headers },
        body: method === "POST" ? "{}" : undefined,
      });
      assert.equal(res.status, 401, `${name} ${route}`);
      assert.equal(res.headers.get("access-control-allow-origin"), ORIGIN);
      assert.equal(typeof (await res.json()).error, "string");
    }
  }
  const ok = await fetch(`${info.api}/ai/warm`, { headers: { Authorization: `Bearer ${token}` } });
  assert.equal(ok.status, 200);
});

test("preflight from the page origin is answered for authorised JSON posts", async () => {
  const res = await fetch(`${info.api}/ai/chat-stream`, {
    method: "OPTIONS",
    headers: {
      Origin: ORIGIN,
      "Access-Control-Request-Method": "POST",
      "Access-Control-Request-Headers": "authorization,content-type,x-firebase-gmpid",
    },
  });
  assert.equal(res.status, 204);
  assert.equal(res.headers.get("access-control-allow-origin"), ORIGIN);
  const allowed = res.headers.get("access-control-allow-headers").split(", ");
  for (const h of ["authorization", "content-type", "x-firebase-gmpid"]) assert.ok(allowed.includes(h), h);
  assert.match(res.headers.get("access-control-allow-methods"), /POST/);
});

test("streamed and plain answers are built from the question and the first document block", async () => {
  const body = { provider: "gemini", prompt: answerPrompt("What is a Deployment?") };
  const streamed = await post("/ai/chat-stream", body, { Accept: "text/plain" });
  assert.equal(streamed.status, 200);
  assert.match(streamed.headers.get("content-type"), /^text\/plain/);
  assert.equal(streamed.headers.get("content-length"), null);
  const { raw, text } = await readStream(streamed);
  assert.ok(raw.length > 1, "arrives in several pieces");
  assert.match(text, /^Answer to: What is a Deployment\?\n/);
  assert.match(text, /From the documents: \[Kubernetes notes\] A Deployment keeps Pods running\./);
  assert.doesNotMatch(text, /not quoted/);
  assert.match(text, /no model was asked/);

  const plain = await post("/ai/chat", body);
  assert.equal(plain.status, 200);
  assert.deepEqual(await plain.json(), { text });

  const logged = await admin(info, "GET", "/requests?path=/ai/chat-stream&limit=1");
  assert.deepEqual(logged.requests[0].body, body);
  assert.equal(logged.requests[0].headers.authorization, "Bearer (redacted)");
});

test('a "€" split across pieces arrives whole', async () => {
  await admin(info, "POST", "/ai/faults", {
    path: "/ai/chat-stream",
    splitMultibyte: true,
    pieceBytes: 7,
    gapMs: 5,
    times: 1,
  });
  const res = await post("/ai/chat-stream", { provider: "openai", prompt: answerPrompt("Is 5 € a fair price?") });
  const { raw, text } = await readStream(res);
  const strict = new TextDecoder("utf-8", { fatal: true });
  assert.ok(
    raw.some((piece) => {
      try {
        strict.decode(piece);
        return false;
      } catch {
        return true;
      }
    }),
    "some piece ends inside a character",
  );
  assert.match(text, /^Answer to: Is 5 € a fair price\?/);
  assert.ok(!text.includes("\uFFFD"));
});

test("scripted faults: status and body, delays, dropped and never-ending answers", async () => {
  await admin(info, "POST", "/ai/faults", {
    path: "/ai/chat",
    status: 429,
    body: { error: "quota exceeded" },
    times: 1,
  });
  const limited = await post("/ai/chat", { provider: "openai", prompt: "x" });
  assert.equal(limited.status, 429);
  assert.equal(limited.headers.get("access-control-allow-origin"), ORIGIN);
  assert.deepEqual(await limited.json(), { error: "quota exceeded" });
  assert.equal(
    (await post("/ai/chat", { provider: "openai", prompt: "x" })).status,
    200,
    "a fault with times wears off",
  );

  await admin(info, "POST", "/ai/faults", { path: "chat-stream", text: "   \n ", times: 1 });
  assert.equal((await readStream(await post("/ai/chat-stream", { provider: "openai", prompt: "x" }))).text, "   \n ");

  await admin(info, "POST", "/ai/faults", { path: "/ai/chat-stream", dropAfterPieces: 2, gapMs: 5 });
  const dropped = await post("/ai/chat-stream", { provider: "openai", prompt: answerPrompt("Will this finish?") });
  assert.equal(dropped.status, 200);
  await assert.rejects(readStream(dropped), "a dropped stream is a failure for the client");

  await admin(info, "POST", "/ai/faults", { path: "/ai/chat-stream", firstByteDelayMs: 300 });
  const started = Date.now();
  const late = await post("/ai/chat-stream", { provider: "openai", prompt: "x" });
  assert.equal(late.status, 200, "headers come before the first piece");
  await readStream(late);
  assert.ok(Date.now() - started >= 250);

  await admin(info, "POST", "/ai/faults", { path: "/ai/transcribe", hang: true });
  const controller = new AbortController();
  const pending = fetch(`${info.api}/ai/transcribe`, {
    method: "POST",
    signal: controller.signal,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ audioBase64: "AAAA" }),
  });
  setTimeout(() => controller.abort(), 300);
  await assert.rejects(pending, { name: "AbortError" });

  await admin(info, "DELETE", "/ai/faults");
  assert.deepEqual((await admin(info, "GET", "/ai/faults")).faults, {});
  await assert.rejects(admin(info, "POST", "/ai/faults", { path: "/ai/nope", status: 500 }));
  await assert.rejects(admin(info, "POST", "/ai/faults", { path: "/ai/chat", gapMs: -1 }));
});

test('a scripted transcription counts its answers with "{n}"', async () => {
  await admin(info, "POST", "/ai/faults", { path: "/ai/transcribe", text: "Line {n}.", times: 2 });
  const texts = [];
  for (let i = 0; i < 2; i += 1) {
    texts.push((await (await post("/ai/transcribe", { audioBase64: "UklGRg==", mimeType: "audio/wav" })).json()).text);
  }
  assert.deepEqual(texts, ["Line 1.", "Line 2."]);
});

test("a stream that stalls after its first pieces stays open without another byte", async () => {
  await admin(info, "POST", "/ai/faults", { path: "/ai/chat-stream", stallAfterPieces: 1, times: 1 });
  const res = await post("/ai/chat-stream", { provider: "openai", prompt: answerPrompt("Will this stall?") });
  const reader = res.body.getReader();
  const first = await reader.read();
  assert.match(new TextDecoder().decode(first.value), /^Answer to:/);
  const next = reader.read();
  const outcome = await Promise.race([
    next.then(() => "more"),
    new Promise((r) => setTimeout(() => r("stalled"), 300)),
  ]);
  assert.equal(outcome, "stalled");
  await reader.cancel();
});

test("a short ID-token lifetime: the old token is refused with 401, a refreshed one works", async () => {
  await admin(info, "POST", "/tokens", { idTokenLifetimeS: 1 });
  try {
    const { idToken, refreshToken } = await restSignUp(info, "short-lived@example.test");
    const warm = (t) => fetch(`${info.api}/ai/warm`, { headers: { Authorization: `Bearer ${t}` } });
    // A one-second token is expired within two seconds at the latest.
    let status = 200;
    for (let i = 0; i < 40 && status === 200; i += 1) {
      await new Promise((r) => setTimeout(r, 100));
      status = (await warm(idToken)).status;
    }
    assert.equal(status, 401);
    const refreshed = await fetch(`${info.auth}/securetoken.googleapis.com/v1/token?key=${info.apiKey}`, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: `grant_type=refresh_token&refresh_token=${encodeURIComponent(refreshToken)}`,
    });
    const json = await refreshed.json();
    assert.equal(json.expires_in, "3600", "clients are still told the regular lifetime");
    assert.equal((await warm(json.id_token)).status, 200);
  } finally {
    await admin(info, "POST", "/reset", { seed: null });
    ({ idToken: token } = await restSignUp(info, "ai-user@example.test"));
  }
  assert.equal((await admin(info, "GET", "/tokens")).idTokenLifetimeS, 3600, "a reset restores the lifetime");
  await assert.rejects(admin(info, "POST", "/tokens", { idTokenLifetimeS: 0 }));
});

test("requests without the fields of the wire format are refused", async () => {
  for (const [route, body] of [
    ["/ai/chat", { prompt: "x" }],
    ["/ai/chat", { provider: "someone-else", prompt: "x" }],
    ["/ai/chat-stream", { provider: "openai" }],
    ["/ai/transcribe", { mimeType: "audio/wav" }],
    ["/ai/transcribe", { audioBase64: Buffer.from("not a wav file at all").toString("base64") }],
  ]) {
    const res = await post(route, body);
    assert.equal(res.status, 400, `${route} ${JSON.stringify(body)}`);
    assert.equal(typeof (await res.json()).error, "string");
  }
});

test("transcription recognises a spoken sentence offline", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "localcloud-speech-"));
  try {
    const spoken = path.join(dir, "spoken.wav");
    const wav = path.join(dir, "speech16k.wav");
    execFileSync("espeak-ng", [
      "-v",
      "en-us+klatt2",
      "-s",
      "150",
      "-w",
      spoken,
      "hello world this is a test of speech recognition",
    ]);
    execFileSync("sox", [spoken, "-r", "16000", "-c", "1", "-b", "16", wav]);
    const res = await post("/ai/transcribe", {
      audioBase64: readFileSync(wav).toString("base64"),
      mimeType: "audio/wav",
      filename: "../../etc/live_1.wav",
      language: "en",
    });
    assert.equal(res.status, 200);
    const { text } = await res.json();
    for (const word of ["test", "speech", "recognition"])
      assert.match(text, new RegExp(`\\b${word}\\b`), `"${text}" lacks ${word}`);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
});

test("a vocabulary limits recognition to its words, so a 0.7 s piece of one word is heard", async () => {
  const dir = mkdtempSync(path.join(os.tmpdir(), "localcloud-words-"));
  const transcribe = async (wav) => {
    const res = await post("/ai/transcribe", {
      audioBase64: readFileSync(wav).toString("base64"),
      mimeType: "audio/wav",
    });
    assert.equal(res.status, 200);
    return (await res.json()).text;
  };
  try {
    // One spoken word, its silences cut, in a 0.7 s piece as the page sends them.
    const spoken = path.join(dir, "spoken.wav");
    const piece = path.join(dir, "piece.wav");
    execFileSync("espeak-ng", ["-s", "170", "-w", spoken, "chocolate"]);
    execFileSync("sox", [
      spoken,
      "-r",
      "16000",
      "-c",
      "1",
      "-b",
      "16",
      piece,
      "silence",
      "1",
      "0.01",
      "1%",
      "reverse",
      "silence",
      "1",
      "0.01",
      "1%",
      "reverse",
      "pad",
      "0.05",
      "1",
      "trim",
      "0",
      "0.7",
    ]);
    // Only the vocabulary's words can be heard: without "chocolate" in it the
    // piece cannot read as that word. (What the whole language model makes of
    // so short a piece varies from run to run, so it is not asserted.)
    await admin(info, "POST", "/ai/vocabulary", { words: ["yesterday", "football"] });
    assert.match(await transcribe(piece), /^((yesterday|football)( (yesterday|football))*)?$/);

    await admin(info, "POST", "/ai/vocabulary", { words: ["chocolate", "yesterday", "football"] });
    assert.deepEqual(await admin(info, "GET", "/ai/vocabulary"), { words: ["chocolate", "yesterday", "football"] });
    assert.equal(await transcribe(piece), "chocolate");

    await admin(info, "DELETE", "/ai/vocabulary");
    assert.deepEqual(await admin(info, "GET", "/ai/vocabulary"), { words: [] });
    await assert.rejects(admin(info, "POST", "/ai/vocabulary", { words: ["Chocolate!"] }), /400/);
  } finally {
    await admin(info, "DELETE", "/ai/vocabulary");
    rmSync(dir, { recursive: true, force: true });
  }
});

test("the request log tells when the first and the last piece of an answer went out", async () => {
  await admin(info, "POST", "/ai/faults", {
    path: "/ai/chat-stream",
    text: "one two three four five six",
    pieceBytes: 4,
    gapMs: 30,
    times: 1,
  });
  const before = Date.now();
  const res = await post("/ai/chat-stream", { provider: "openai", prompt: "timing" });
  assert.equal(await res.text(), "one two three four five six");
  const [entry] = (await admin(info, "GET", "/requests?path=/ai/chat-stream&limit=1")).requests;
  assert.equal(entry.body.prompt, "timing");
  assert.ok(entry.firstPieceAt >= before && entry.firstPieceAt <= Date.now(), JSON.stringify(entry));
  // Seven pieces, six gaps of 30 ms between the first and the last.
  assert.ok(entry.lastPieceAt - entry.firstPieceAt >= 6 * 30 - 5, JSON.stringify(entry));

  // A transcription goes out whole, after its own time.
  await admin(info, "POST", "/ai/faults", { path: "/ai/transcribe", text: "Heard.", delayMs: 50, times: 1 });
  await post("/ai/transcribe", { audioBase64: "UklGRg==", mimeType: "audio/wav" });
  const [whole] = (await admin(info, "GET", "/requests?path=/ai/transcribe&limit=1")).requests;
  assert.equal(whole.firstPieceAt, whole.lastPieceAt);
  assert.ok(whole.lastPieceAt - Date.parse(whole.at) >= 45, JSON.stringify(whole));
});

test("varying transcription times: delays in turn or from a seeded range, each request numbered as it arrives", async () => {
  const transcribe = async () => {
    const started = Date.now();
    const res = await post("/ai/transcribe", { audioBase64: "UklGRg==", mimeType: "audio/wav" });
    return { text: (await res.json()).text, tookMs: Date.now() - started };
  };
  const logged = async (n) => (await admin(info, "GET", `/requests?path=/ai/transcribe&limit=${n}`)).requests;
  await admin(info, "POST", "/ai/faults", { path: "/ai/transcribe", text: "piece {seq}" });
  try {
    await admin(info, "POST", "/ai/transcribe-timing", { delaysMs: [150, 0, 60] });
    const answers = [];
    for (let i = 0; i < 4; i += 1) answers.push(await transcribe());
    assert.deepEqual(
      answers.map((a) => a.text),
      ["piece 1", "piece 2", "piece 3", "piece 4"],
    );
    assert.deepEqual(
      (await logged(4)).map((e) => [e.seq, e.delayMs]),
      [
        [1, 150],
        [2, 0],
        [3, 60],
        [4, 150],
      ],
    );
    for (const [i, delay] of [150, 0, 60, 150].entries())
      assert.ok(answers[i].tookMs >= delay - 2, JSON.stringify(answers));

    // Requests sent together are answered as their delays say, not in their order.
    await admin(info, "POST", "/ai/transcribe-timing", { delaysMs: [1500, 0] });
    const finished = [];
    const first = transcribe().then((a) => finished.push(a.text));
    await waitUntil(async () => (await admin(info, "GET", "/ai/transcribe-timing")).arrivals === 1);
    const second = transcribe().then((a) => finished.push(a.text));
    await Promise.all([first, second]);
    assert.deepEqual(finished, ["piece 2", "piece 1"]);

    const drawn = async () => {
      await admin(info, "POST", "/ai/transcribe-timing", { minMs: 0, maxMs: 80, seed: 7 });
      for (let i = 0; i < 6; i += 1) await transcribe();
      return (await logged(6)).map((e) => e.delayMs);
    };
    const once = await drawn();
    assert.deepEqual(await drawn(), once, "one seed, one series");
    assert.ok(once.every((d) => d >= 0 && d <= 80) && new Set(once).size > 1, JSON.stringify(once));

    await admin(info, "DELETE", "/ai/transcribe-timing");
    assert.deepEqual(await admin(info, "GET", "/ai/transcribe-timing"), { arrivals: 0 });
    for (const bad of [
      { delaysMs: [] },
      { delaysMs: [-1] },
      { minMs: 50, maxMs: 10 },
      { minMs: 1 },
      { delaysMs: [1], minMs: 0, maxMs: 2 },
      { pace: 3 },
    ]) {
      await assert.rejects(admin(info, "POST", "/ai/transcribe-timing", bad), /400/, JSON.stringify(bad));
    }
  } finally {
    await admin(info, "DELETE", "/ai/transcribe-timing");
    await admin(info, "DELETE", "/ai/faults");
  }
});

test('a scripted transcription can carry what recognition heard with "{heard}"', async () => {
  await admin(info, "POST", "/ai/transcribe-timing", { delaysMs: [0] });
  await admin(info, "POST", "/ai/faults", { path: "/ai/transcribe", text: "n{seq} {heard}", times: 1 });
  const dir = mkdtempSync(path.join(os.tmpdir(), "localcloud-heard-"));
  try {
    const spoken = path.join(dir, "spoken.wav");
    execFileSync("espeak-ng", ["-s", "150", "-w", spoken, "chocolate"]);
    await admin(info, "POST", "/ai/vocabulary", { words: ["chocolate", "football"] });
    const res = await post("/ai/transcribe", {
      audioBase64: readFileSync(spoken).toString("base64"),
      mimeType: "audio/wav",
    });
    assert.equal((await res.json()).text, "n1 chocolate");
  } finally {
    await admin(info, "DELETE", "/ai/vocabulary");
    await admin(info, "DELETE", "/ai/transcribe-timing");
    rmSync(dir, { recursive: true, force: true });
  }
});
