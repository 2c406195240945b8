// The AI API under /api: warm-up, transcription with Debian's pocketsphinx,
// streamed and plain answers. Every call needs a valid ID token from the
// account service. Tests can script faults per path.
import { execFile } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { HttpError, bearerToken, readJson, sleep } from "./http.js";
import { answerFor, pieceBoundaries } from "./answers.js";

export const AI_PATHS = ["/ai/warm", "/ai/transcribe", "/ai/chat-stream", "/ai/chat"];
const METHODS = { "/ai/warm": "GET", "/ai/transcribe": "POST", "/ai/chat-stream": "POST", "/ai/chat": "POST" };
const DEFAULT_GAP_MS = 25;
const MAX_WAIT_MS = 10 * 60 * 1000;
const MODEL_DIR = "/usr/share/pocketsphinx/model/en-us";

// "/ai/chat", "ai/chat", "/api/ai/chat" and "chat" all name the same path.
export function normalizeAiPath(p) {
  const text = String(p || "").replace(/^\/?api(?=\/)/, "");
  const withSlash = text.startsWith("/") ? text : `/${text}`;
  const full = withSlash.startsWith("/ai/") ? withSlash : `/ai${withSlash}`;
  if (!AI_PATHS.includes(full)) throw new HttpError(400, { error: `Unknown AI path: ${p}` });
  return full;
}

// Varying transcription times, as a real service has them (0.5 s, then 2 s,
// then 0.7 s): a list of delays used in turn, or a seeded range. Each
// transcription is answered no sooner than its delay after it arrived, and
// carries its arrival number, which a scripted text can show as "{seq}".
export class TranscribeTiming {
  constructor() {
    this.reset();
  }

  reset() {
    this.delaysMs = null;
    this.range = null;
    this.arrivals = 0;
  }

  // `{delaysMs: [500, 2000, 700]}` or `{minMs: 300, maxMs: 2000, seed: 7}`.
  set(input) {
    const body = input && typeof input === "object" && !Array.isArray(input) ? input : {};
    const wait = (n, name) => {
      if (!Number.isInteger(n) || n < 0 || n > MAX_WAIT_MS) {
        throw new HttpError(400, { error: `${name} must be a whole number from 0 to ${MAX_WAIT_MS}` });
      }
      return n;
    };
    const known = ["delaysMs", "minMs", "maxMs", "seed"];
    for (const key of Object.keys(body)) {
      if (!known.includes(key)) throw new HttpError(400, { error: `Unknown timing setting: ${key}` });
    }
    if (body.delaysMs !== undefined) {
      if (!Array.isArray(body.delaysMs) || body.delaysMs.length === 0 || "minMs" in body || "maxMs" in body) {
        throw new HttpError(400, { error: '"delaysMs" is a non-empty list of delays, given without a range' });
      }
      const delays = body.delaysMs.map((n) => wait(n, "each delay"));
      this.reset();
      this.delaysMs = delays;
      return this.describe();
    }
    const min = wait(body.minMs, "minMs");
    const max = wait(body.maxMs, "maxMs");
    if (max < min) throw new HttpError(400, { error: "maxMs must not be below minMs" });
    const seed = body.seed === undefined ? 1 : body.seed;
    if (!Number.isInteger(seed) || seed < 0 || seed > 0xffffffff) {
      throw new HttpError(400, { error: "seed must be a whole number from 0 to 4294967295" });
    }
    this.reset();
    this.range = { minMs: min, maxMs: max, seed, state: seed };
    return this.describe();
  }

  describe() {
    if (this.delaysMs) return { delaysMs: this.delaysMs, arrivals: this.arrivals };
    if (this.range) {
      const { minMs, maxMs, seed } = this.range;
      return { minMs, maxMs, seed, arrivals: this.arrivals };
    }
    return { arrivals: this.arrivals };
  }

  // One arriving transcription: its number and how long it takes at least.
  arrive() {
    this.arrivals += 1;
    const seq = this.arrivals;
    let delayMs = 0;
    if (this.delaysMs) delayMs = this.delaysMs[(seq - 1) % this.delaysMs.length];
    else if (this.range)
      delayMs = this.range.minMs + Math.floor(this.nextRandom() * (this.range.maxMs - this.range.minMs + 1));
    return { seq, delayMs, arrivedAt: Date.now() };
  }

  // mulberry32: the same seed gives the same delays in every run.
  nextRandom() {
    this.range.state = (this.range.state + 0x6d2b79f5) >>> 0;
    let t = this.range.state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  }
}

const FAULT_NUMBERS = [
  "status",
  "delayMs",
  "firstByteDelayMs",
  "gapMs",
  "pieceBytes",
  "dropAfterPieces",
  "stallAfterPieces",
  "times",
];
const FAULT_KEYS = [...FAULT_NUMBERS, "path", "body", "splitMultibyte", "hang", "text"];

export function normalizeFault(input) {
  const fault = {};
  for (const key of Object.keys(input)) {
    if (!FAULT_KEYS.includes(key)) throw new HttpError(400, { error: `Unknown fault setting: ${key}` });
  }
  for (const key of FAULT_NUMBERS) {
    if (input[key] === undefined || input[key] === null) continue;
    const n = input[key];
    if (!Number.isInteger(n) || n < 0 || n > MAX_WAIT_MS) {
      throw new HttpError(400, { error: `${key} must be a whole number from 0 to ${MAX_WAIT_MS}` });
    }
    fault[key] = n;
  }
  if (fault.status !== undefined && (fault.status < 100 || fault.status > 599)) {
    throw new HttpError(400, { error: "status must be an HTTP status" });
  }
  if (fault.times === 0) throw new HttpError(400, { error: "times must be at least 1" });
  if (input.body !== undefined) fault.body = input.body;
  if (input.text !== undefined) {
    if (typeof input.text !== "string") throw new HttpError(400, { error: "text must be a string" });
    fault.text = input.text;
  }
  if (input.splitMultibyte) fault.splitMultibyte = true;
  if (input.hang) fault.hang = true;
  return fault;
}

export class FaultBook {
  constructor() {
    this.reset();
  }

  reset() {
    this.byPath = new Map();
  }

  set(p, fault) {
    this.byPath.set(normalizeAiPath(p), fault);
  }

  clear(p) {
    if (p) this.byPath.delete(normalizeAiPath(p));
    else this.byPath.clear();
  }

  // The fault for one arriving request; a fault with `times` wears off.
  take(p) {
    const fault = this.byPath.get(p);
    if (!fault) return null;
    if (fault.times !== undefined) {
      if (fault.times <= 1) this.byPath.delete(p);
      else fault.times -= 1;
    }
    return fault;
  }

  list() {
    return Object.fromEntries(this.byPath);
  }
}

// `tools` holds the children still running, so a stopping server can end them.
function run(command, args, tools) {
  return new Promise((resolve, reject) => {
    const child = execFile(command, args, { maxBuffer: 16 * 1024 * 1024, timeout: 120000 }, (err, stdout) => {
      tools.delete(child);
      if (err) reject(err);
      else resolve(stdout);
    });
    tools.add(child);
    child.stdin.end();
  });
}

// The words transcription may hear. Empty: the model's whole language. A
// test that sends short pieces of synthetic speech limits recognition to the
// words it speaks, which a general model cannot make out of 0.7 s pieces.
export class Vocabulary {
  constructor() {
    this.words = [];
  }

  set(words) {
    if (words === null || words === undefined) words = [];
    if (!Array.isArray(words) || !words.every((w) => typeof w === "string" && /^[a-z']+$/.test(w))) {
      throw new HttpError(400, {
        error: '"words" is a list of lower-case English words (or null for the whole language)',
      });
    }
    this.words = [...new Set(words)];
  }

  reset() {
    this.words = [];
  }

  // A JSGF grammar of any sequence of the words, or null for the language model.
  grammar() {
    if (this.words.length === 0) return null;
    return `#JSGF V1.0;\ngrammar words;\npublic <speech> = <word>*;\n<word> = ${this.words.join(" | ")};\n`;
  }
}

// Offline recognition: sox brings the posted WAV to 16 kHz mono 16-bit,
// then pocketsphinx reads it with its US-English model (or the grammar of a
// vocabulary). The client's file name never reaches the file system.
export async function transcribeWav(wav, workDir, tools = new Set(), grammar = null) {
  const dir = await mkdtemp(path.join(workDir, "transcribe-"));
  try {
    const input = path.join(dir, "input.wav");
    const pcm = path.join(dir, "speech16k.wav");
    await writeFile(input, wav);
    try {
      await run("sox", ["-t", "wav", input, "-r", "16000", "-c", "1", "-b", "16", "-e", "signed-integer", pcm], tools);
    } catch {
      throw new HttpError(400, { error: "The audio is not a readable WAV file." });
    }
    let language = ["-lm", path.join(MODEL_DIR, "en-us.lm.bin")];
    if (grammar) {
      const file = path.join(dir, "words.gram");
      await writeFile(file, grammar);
      language = ["-jsgf", file];
    }
    const out = await run(
      "pocketsphinx_continuous",
      [
        "-infile",
        pcm,
        "-hmm",
        path.join(MODEL_DIR, "en-us"),
        ...language,
        "-dict",
        path.join(MODEL_DIR, "cmudict-en-us.dict"),
        "-logfn",
        "/dev/null",
      ],
      tools,
    );
    return out
      .split("\n")
      .map((line) => line.trim())
      .filter(Boolean)
      .join(" ");
  } finally {
    await rm(dir, { recursive: true, force: true });
  }
}

function requireString(body, key) {
  if (typeof body[key] !== "string" || body[key] === "") throw new HttpError(400, { error: `"${key}" is required` });
  return body[key];
}

const JSON_TYPE = "application/json; charset=utf-8";
const TEXT_TYPE = "text/plain; charset=utf-8";
const PIECE_OPTIONS = [
  "firstByteDelayMs",
  "gapMs",
  "pieceBytes",
  "dropAfterPieces",
  "stallAfterPieces",
  "splitMultibyte",
];

export function createAiService({ accounts, tokens, faults, requestLog, workDir, hanging, vocabulary, timing }) {
  const tools = new Set();

  async function authenticate(req) {
    const token = bearerToken(req);
    if (!token) throw new HttpError(401, { error: "Missing ID token." });
    let payload;
    try {
      payload = await tokens.verifyIdToken(token);
    } catch {
      throw new HttpError(401, { error: "Invalid or expired ID token." });
    }
    const account = accounts.get(payload.sub);
    if (!account || account.disabled) throw new HttpError(401, { error: "Invalid or expired ID token." });
    return account.uid;
  }

  // `scripted`: a fault gives the text, so the audio is not recognised.
  async function normalAnswer(route, body, scripted) {
    if (route === "/ai/warm") return { status: 200, contentType: JSON_TYPE, json: { ok: true } };
    if (route === "/ai/transcribe") {
      const wav = Buffer.from(requireString(body, "audioBase64"), "base64");
      if (wav.length === 0) throw new HttpError(400, { error: "The audio is empty." });
      const text = scripted ? "" : await transcribeWav(wav, workDir, tools, vocabulary?.grammar());
      return { status: 200, contentType: JSON_TYPE, json: { text } };
    }
    const provider = requireString(body, "provider");
    if (!["openai", "gemini"].includes(provider)) throw new HttpError(400, { error: `Unknown provider: ${provider}` });
    requireString(body, "prompt");
    const text = answerFor(body);
    if (route === "/ai/chat") return { status: 200, contentType: JSON_TYPE, json: { text } };
    return { status: 200, contentType: TEXT_TYPE, text, stream: true };
  }

  // `timing` receives when the first and the last piece went out, in
  // milliseconds since the epoch by the wall clock, which the page's
  // Date.now() reads too (benchmarks compare them).
  async function writePieces(res, status, contentType, buffer, options, timing = {}) {
    const pieces = pieceBoundaries(buffer, options);
    res.writeHead(status, {
      "Content-Type": contentType,
      "Cache-Control": "no-store",
      "X-Content-Type-Options": "nosniff",
    });
    res.flushHeaders();
    if (options.firstByteDelayMs) await sleep(options.firstByteDelayMs);
    for (let i = 0; i < pieces.length; i += 1) {
      if (res.destroyed) return;
      if (options.dropAfterPieces === i) {
        res.destroy();
        return;
      }
      if (options.stallAfterPieces === i) {
        // Stays open without another byte until the client gives up or
        // the local cloud stops.
        hanging.add(res);
        res.on("close", () => hanging.delete(res));
        return;
      }
      const sentAt = Date.now();
      if (i === 0) timing.firstPieceAt = sentAt;
      if (i === pieces.length - 1) timing.lastPieceAt = sentAt;
      await new Promise((resolve) => res.write(pieces[i], resolve));
      if (i < pieces.length - 1 && options.gapMs) await sleep(options.gapMs);
    }
    if (options.dropAfterPieces !== undefined) {
      // Every piece went out, but the answer never ends properly.
      res.destroy();
      return;
    }
    res.end();
  }

  // `timing`: as in writePieces; an answer sent whole is its own first and last piece.
  async function send(res, answer, fault, timing = {}) {
    const body = answer.json !== undefined ? Buffer.from(JSON.stringify(answer.json)) : Buffer.from(answer.text || "");
    const piecewise = answer.stream || (fault && PIECE_OPTIONS.some((k) => fault[k] !== undefined));
    if (!piecewise) {
      timing.firstPieceAt = timing.lastPieceAt = Date.now();
      res.writeHead(answer.status, {
        "Content-Type": answer.contentType,
        "Content-Length": body.length,
        "Cache-Control": "no-store",
      });
      res.end(body);
      return;
    }
    await writePieces(
      res,
      answer.status,
      answer.contentType,
      body,
      { gapMs: answer.stream ? DEFAULT_GAP_MS : 0, ...(fault || {}) },
      timing,
    );
  }

  function faultAnswer(fault) {
    if (fault.body === undefined) return { status: fault.status, contentType: TEXT_TYPE, text: "" };
    if (typeof fault.body === "string") return { status: fault.status, contentType: TEXT_TYPE, text: fault.body };
    return { status: fault.status, contentType: JSON_TYPE, json: fault.body };
  }

  async function handle(req, res, url) {
    if (!url.pathname.startsWith("/api/")) return false;
    const route = url.pathname.slice("/api".length);
    if (!METHODS[route]) throw new HttpError(404, { error: "Not found" });
    if (req.method !== METHODS[route]) throw new HttpError(405, { error: `${METHODS[route]} only` });
    // Numbered before the first wait, so the numbers follow the order in which requests arrive.
    const arrival = route === "/ai/transcribe" && timing ? timing.arrive() : null;
    const uid = await authenticate(req);
    const body = req.method === "POST" ? await readJson(req) : {};
    if (typeof body !== "object" || body === null || Array.isArray(body)) {
      throw new HttpError(400, { error: "Request body must be a JSON object" });
    }
    const entry = { surface: "ai", method: req.method, path: route, uid, headers: pickHeaders(req), body };
    if (arrival) Object.assign(entry, { seq: arrival.seq, delayMs: arrival.delayMs });
    const logged = requestLog.record(entry);
    const fault = faults.take(route);
    if (fault && fault.hang) {
      // Never answers; the connection stays open until the client gives up
      // or the local cloud stops.
      hanging.add(res);
      res.on("close", () => hanging.delete(res));
      return true;
    }
    if (fault && fault.delayMs) await sleep(fault.delayMs);
    if (fault && fault.status !== undefined) {
      await send(res, faultAnswer(fault), fault);
      return true;
    }
    const hears = fault?.text?.includes("{heard}") ?? false;
    let answer = await normalAnswer(route, body, fault?.text !== undefined && !hears);
    if (fault && fault.text !== undefined) {
      // "{n}" counts the requests this fault has answered: 1, 2, …; "{seq}"
      // is a transcription's arrival number; "{heard}" what recognition heard.
      fault.answered = (fault.answered || 0) + 1;
      const heard = hears && answer.json ? String(answer.json.text ?? "") : "";
      const text = fault.text
        .replaceAll("{n}", String(fault.answered))
        .replaceAll("{seq}", String(arrival?.seq ?? ""))
        .replaceAll("{heard}", heard);
      answer = answer.json ? { ...answer, json: { ...answer.json, text } } : { ...answer, text };
    }
    if (arrival) {
      const left = arrival.arrivedAt + arrival.delayMs - Date.now();
      if (left > 0) await sleep(left);
      if (res.destroyed) return true;
    }
    await send(res, answer, fault, logged);
    return true;
  }

  // Ends recognisers still running when the server stops.
  handle.stop = () => {
    for (const child of tools) child.kill();
  };
  return handle;
}

function pickHeaders(req) {
  const headers = {};
  for (const key of ["content-type", "accept", "origin"])
    if (req.headers[key] !== undefined) headers[key] = req.headers[key];
  if (req.headers.authorization) headers.authorization = "Bearer (redacted)";
  return headers;
}
