#!/usr/bin/env node
// Starts the local cloud and prints its addresses as one JSON line, then
// runs until SIGTERM or SIGINT.
import { parseArgs } from 'node:util';
import { startLocalCloud } from './localcloud.js';

const USAGE = 'usage: localcloud [--seed FILE] [--port-http N] [--port-https N] [--state-dir DIR]\n';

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
      seed: { type: 'string' },
      'port-http': { type: 'string', default: '8790' },
      'port-https': { type: 'string', default: '8791' },
      'state-dir': { type: 'string' },
      help: { type: 'boolean', short: 'h' },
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
let stopRequested = false;
let stopping = false;
async function stop() {
  stopRequested = true;
  if (!cloud || stopping) return;
  stopping = true;
  try {
    await cloud.close();
  } finally {
    process.exit(0);
  }
}
process.on('SIGTERM', stop);
process.on('SIGINT', stop);

try {
  cloud = await startLocalCloud({
    seedFile: args.seed,
    portHttp: port(args['port-http'], '--port-http'),
    portHttps: port(args['port-https'], '--port-https'),
    stateDir: args['state-dir'],
  });
} catch (err) {
  process.stderr.write(`localcloud: cannot start: ${err.message}\n`);
  process.exit(1);
}

process.stdout.write(`${JSON.stringify(cloud.info)}\n`);
if (stopRequested) await stop();
