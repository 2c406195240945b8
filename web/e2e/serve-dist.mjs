#!/usr/bin/env node
// Serves a built dist folder on 127.0.0.1 for the end-to-end tests; unknown
// paths get the page, as the desktop shell does. Prints the address as its
// first line of output. Usage: node e2e/serve-dist.mjs DIST [PORT]
import { createServer } from "node:http";
import { readFile } from "node:fs/promises";
import { extname, join, normalize, resolve, sep } from "node:path";

const root = resolve(process.argv[2] ?? "dist");
const port = Number(process.argv[3] ?? 0);
const TYPES = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".jpg": "image/jpeg",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

async function load(pathname) {
  const relative = normalize(decodeURIComponent(pathname)).replace(/^([/\\])+/, "");
  const file = join(root, relative || "index.html");
  if (file !== root && !file.startsWith(root + sep)) return null;
  try {
    return { body: await readFile(file), type: TYPES[extname(file)] ?? "application/octet-stream" };
  } catch {
    return null;
  }
}

const server = createServer(async (req, res) => {
  const url = new URL(req.url ?? "/", "http://127.0.0.1");
  const found = (await load(url.pathname)) ?? (await load("/index.html"));
  if (!found) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { "Content-Type": found.type, "Cache-Control": "no-store" });
  res.end(found.body);
});

server.listen(port, "127.0.0.1", () => {
  const { port: actual } = server.address();
  process.stdout.write(`http://127.0.0.1:${actual}\n`);
});
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => server.close(() => process.exit(0)));
