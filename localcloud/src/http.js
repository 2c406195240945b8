// Small HTTP helpers shared by every surface: CORS, bodies, JSON answers.

export const MAX_BODY_BYTES = 32 * 1024 * 1024;

export class HttpError extends Error {
  constructor(status, body, headers = {}) {
    super(typeof body === "string" ? body : JSON.stringify(body));
    this.status = status;
    this.body = body;
    this.headers = headers;
  }
}

const BASE_ALLOWED_HEADERS = [
  "authorization",
  "content-type",
  "accept",
  "x-client-version",
  "x-firebase-gmpid",
  "x-firebase-client",
  "x-firebase-locale",
  "x-firebase-appcheck",
  "x-goog-api-client",
  "x-goog-request-params",
  "google-cloud-resource-prefix",
];

// The page lives on a custom scheme and sends preflighted requests with
// Authorization; answer every origin by reflecting it.
export function applyCors(req, res) {
  const origin = req.headers.origin;
  res.setHeader("Access-Control-Allow-Origin", origin || "*");
  if (origin) res.setHeader("Vary", "Origin");
  res.setHeader("Access-Control-Allow-Methods", "GET, POST, PATCH, DELETE, OPTIONS");
  const requested = (req.headers["access-control-request-headers"] || "")
    .split(",")
    .map((h) => h.trim().toLowerCase())
    .filter((h) => /^[a-z0-9!#$%&'*+.^_`|~-]+$/.test(h));
  const allowed = [...new Set([...BASE_ALLOWED_HEADERS, ...requested])];
  res.setHeader("Access-Control-Allow-Headers", allowed.join(", "));
  res.setHeader("Access-Control-Max-Age", "600");
}

export function readBody(req, limit = MAX_BODY_BYTES) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let size = 0;
    let failed = false;
    req.on("data", (chunk) => {
      if (failed) return;
      size += chunk.length;
      if (size > limit) {
        failed = true;
        reject(new HttpError(413, { error: "Request body too large" }));
        req.resume();
        return;
      }
      parts.push(chunk);
    });
    req.on("end", () => {
      if (!failed) resolve(Buffer.concat(parts));
    });
    req.on("error", (err) => {
      if (!failed) reject(err);
    });
  });
}

export async function readJson(req, { allowEmpty = false } = {}) {
  const raw = (await readBody(req)).toString("utf8");
  if (raw.trim() === "") {
    if (allowEmpty) return {};
    throw new HttpError(400, { error: "Request body must be JSON" });
  }
  try {
    return JSON.parse(raw);
  } catch {
    throw new HttpError(400, { error: "Request body is not valid JSON" });
  }
}

export function sendJson(res, status, value, headers = {}) {
  const body = Buffer.from(JSON.stringify(value));
  res.writeHead(status, {
    "Content-Type": "application/json; charset=utf-8",
    "Content-Length": body.length,
    "Cache-Control": "no-store",
    ...headers,
  });
  res.end(body);
}

export function sendText(res, status, text, contentType = "text/plain; charset=utf-8", headers = {}) {
  const body = Buffer.from(text);
  res.writeHead(status, { "Content-Type": contentType, "Content-Length": body.length, ...headers });
  res.end(body);
}

export function sendError(res, err) {
  if (err instanceof HttpError) {
    if (typeof err.body === "string") sendText(res, err.status, err.body, "text/plain; charset=utf-8", err.headers);
    else sendJson(res, err.status, err.body, err.headers);
    return;
  }
  process.stderr.write(`localcloud: internal error: ${err && err.stack ? err.stack : err}\n`);
  if (!res.headersSent) sendJson(res, 500, { error: "Internal error of the local cloud" });
  else res.destroy();
}

export function bearerToken(req) {
  const header = req.headers.authorization || "";
  const match = /^Bearer\s+(\S+)\s*$/i.exec(header);
  return match ? match[1] : null;
}

// Scripted waits never keep a stopped server's process alive.
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms).unref());
