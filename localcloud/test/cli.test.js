// scripts/localcloud as ./scripts/run and other folders' tests start it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, existsSync, statSync, readdirSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..', '..');
const script = path.join(root, 'scripts', 'localcloud');
const demoSeed = path.join(root, 'localcloud', 'seed', 'demo.json');

function start(args, env = {}) {
  const child = spawn(script, args, { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, stderr })));
  const firstLine = new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      const nl = out.indexOf('\n');
      if (nl >= 0) resolve(JSON.parse(out.slice(0, nl)));
    });
    exited.then(({ code }) => reject(new Error(`exited with ${code} before printing: ${stderr}`)));
  });
  return { child, firstLine, exited };
}

test('prints the addresses as its first line, serves the seed, and stops cleanly on SIGTERM', async () => {
  const stateDir = mkdtempSync(path.join(os.tmpdir(), 'localcloud-cli-'));
  try {
    const first = start(['--seed', demoSeed, '--port-http', '0', '--port-https', '0', '--state-dir', stateDir]);
    const info = await first.firstLine;
    for (const key of ['http', 'auth', 'api', 'oauth', 'oauthClientId', 'projectId', 'apiKey', 'updates', 'updatesCaFile', 'updatesPubkey', 'admin']) {
      assert.ok(info[key], key);
    }
    assert.match(info.http, /^http:\/\/127\.0\.0\.1:\d+$/);
    assert.equal(info.auth, info.http);
    assert.deepEqual(info.firestore, { host: '127.0.0.1', port: Number(new URL(info.http).port) });
    assert.equal(info.api, `${info.http}/api`);
    assert.equal(info.admin, `${info.http}/__admin`);
    assert.match(info.updates, /^https:\/\/127\.0\.0\.1:\d+\/downloads\/latest\.json$/);
    assert.equal(path.dirname(info.updatesCaFile), stateDir);
    assert.equal(statSync(path.join(stateDir, 'minisign.key')).mode & 0o077, 0, 'secret key readable by its owner only');

    const signIn = await fetch(`${info.auth}/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=${info.apiKey}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ email: 'demo@quorix.test', password: 'demo-password', returnSecureToken: true }),
    });
    assert.equal(signIn.status, 200);
    assert.equal((await signIn.json()).localId, 'demo-user');

    first.child.kill('SIGTERM');
    assert.deepEqual(await first.exited.then(({ code, signal }) => ({ code, signal })), { code: 0, signal: null });

    // The same state directory keeps the same keys.
    const second = start(['--port-http', '0', '--port-https', '0', '--state-dir', stateDir]);
    const again = await second.firstLine;
    assert.equal(again.updatesPubkey, info.updatesPubkey);
    second.child.kill('SIGINT');
    assert.equal((await second.exited).code, 0);
    assert.ok(existsSync(path.join(stateDir, 'ca.pem')));
  } finally {
    rmSync(stateDir, { recursive: true, force: true });
  }
});

test('a temporary state directory goes away on stop; bad arguments are refused', async () => {
  const run = start(['--port-http', '0', '--port-https', '0']);
  const info = await run.firstLine;
  assert.ok(existsSync(info.stateDir));
  run.child.kill('SIGTERM');
  assert.equal((await run.exited).code, 0);
  assert.equal(existsSync(info.stateDir), false);

  const tmp = mkdtempSync(path.join(os.tmpdir(), 'localcloud-tmp-'));
  try {
    for (const args of [['--port-http', 'eighty'], ['--nonsense'], ['--seed', '/nonexistent/seed.json', '--port-http', '0', '--port-https', '0']]) {
      const bad = start(args, { TMPDIR: tmp });
      bad.firstLine.catch(() => {});
      const { code, stderr } = await bad.exited;
      assert.notEqual(code, 0, args.join(' '));
      assert.match(stderr, /localcloud:/);
      assert.deepEqual(readdirSync(tmp), [], 'a failed start leaves no state directory behind');
    }
  } finally {
    rmSync(tmp, { recursive: true, force: true });
  }
});
