#!/usr/bin/env node
// Starts the local cloud and prints its addresses as one JSON line, then
// runs until SIGTERM or SIGINT.
import { parseArgs } from "node:util";
import { startLocalCloud } from "./localcloud.js";
import { keepStateIn, readStoredState } from "./datadir.js";

const USAGE = "usage: localcloud [--seed FILE] [--port-http N] [--port-https N] [--state-dir DIR] [--data-dir DIR]\n";

function fail(message) {
  process.stderr.write(`localcloud: ${message}\n${USAGE}`);
  process.exit(2);
}

function port(text, name) {
  const n = Number(text);
  if (!/^\d+$/.test(text) || n > 65535) fail(`${name} must be a port number (0 picks a free one)`);
  return n;
}

let args;
try {
  ({ values: args } = parseArgs({
    options: {
      seed: { type: "string" },
      "port-http": { type: "string", default: "8790" },
      "port-https": { type: "string", default: "8791" },
      "state-dir": { type: "string" },
      "data-dir": { type: "string" },
      help: { type: "boolean", short: "h" },
    },
    strict: true,
    allowPositionals: false,
  }));
} catch (err) {
  fail(err.message);
}

if (args.help) {
  process.stdout.write(USAGE);
  process.exit(0);
}

// Signals are handled from the start: a stop asked for while starting ends
// the run as soon as the servers are up, still cleanly.
let cloud = null;
let kept = null;
let stopRequested = false;
let stopping = false;
async function stop() {
  stopRequested = true;
  if (!cloud || stopping) return;
  stopping = true;
  try {
    kept?.save();
    await cloud.close();
  } finally {
    process.exit(0);
  }
}
process.on("SIGTERM", stop);
process.on("SIGINT", stop);

const ports = {
  "--port-http": port(args["port-http"], "--port-http"),
  "--port-https": port(args["port-https"], "--port-https"),
};
try {
  // With a data folder, accounts and documents outlive the process; the seed
  // only fills a folder that holds none yet.
  const storedState = args["data-dir"] ? readStoredState(args["data-dir"]) : null;
  cloud = await startLocalCloud({
    seedFile: args.seed,
    portHttp: ports["--port-http"],
    portHttps: ports["--port-https"],
    stateDir: args["state-dir"],
    storedState,
  });
  if (args["data-dir"]) kept = keepStateIn(args["data-dir"], cloud.cloud, cloud.httpServer);
} catch (err) {
  const taken = err.code === "EADDRINUSE" && Object.keys(ports).find((name) => ports[name] === err.port);
  const message = taken ? `port ${err.port} on 127.0.0.1 is in use (${taken})` : err.message;
  process.stderr.write(`localcloud: cannot start: ${message}\n`);
  if (cloud) await cloud.close();
  process.exit(1);
}

process.stdout.write(`${JSON.stringify(cloud.info)}\n`);
if (stopRequested) await stop();
