// Self-update in the real program against the local cloud's update host: the
// page's notifier finds a newer signed package, the updater verifies and starts
// it, and the program ends with 0; packages with a bad signature, or signed for
// another version, are refused; the tray's "Check for updates" starts a check.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Program, sleep, waitFor } from './harness.mjs';
import { admin, cloud } from './cloud.mjs';
import { xdotool, visibleWindows, geometry, startProcess } from './x11.mjs';

const installer = (marker) => `#!/bin/sh\necho installed > "${marker}"\n`;

test('updates', { skip: !cloud && 'no local cloud in this run' }, async (t) => {
  t.after(() => admin('POST', '/updates', { scenario: 'none' }));

  await t.test('a newer version is installed at start and the program ends with 0', async () => {
    const marker = join(mkdtempSync(join(tmpdir(), 'quorix-update-')), 'installed');
    await admin('POST', '/updates', { scenario: 'newer', version: '0.1.5', installer: installer(marker) });
    const p = await new Program().start();
    try {
      assert.equal(await p.waitForExit(30000), 0);
      await waitFor(() => existsSync(marker), { what: 'the installer to run' });
    } finally {
      await p.stop();
    }
  });

  await t.test('a bad signature installs nothing and the program runs on', async () => {
    const marker = join(mkdtempSync(join(tmpdir(), 'quorix-update-')), 'installed');
    await admin('POST', '/updates', { scenario: 'badsig', version: '0.1.5', installer: installer(marker) });
    const p = await new Program().start();
    try {
      await sleep(6000); // the check runs 2.5 s after start
      assert.equal(p.exitCode(), null);
      assert.equal(existsSync(marker), false);
      const { requests } = await admin('GET', '/requests?surface=updates');
      assert.ok(requests.some((r) => r.path.startsWith('/downloads/') && r.path !== '/downloads/latest.json'),
        'the package was fetched and refused');
    } finally {
      await p.stop();
    }
  });

  await t.test('a package signed for an older version is refused under a higher number', async () => {
    const marker = join(mkdtempSync(join(tmpdir(), 'quorix-update-')), 'installed');
    await admin('POST', '/updates', { scenario: 'wrongversion', version: '0.1.5', signedVersion: '0.1.3', installer: installer(marker) });
    await admin('DELETE', '/requests');
    const p = await new Program().start();
    try {
      const check = await p.invoke('plugin:updater|check', {});
      assert.deepEqual(check, { ok: false, reason: "the update's signature was made for version 0.1.3, not for the offered 0.1.5" });
      assert.equal(p.exitCode(), null);
      const { requests } = await admin('GET', '/requests?surface=updates');
      assert.ok(requests.some((r) => r.path === '/downloads/latest.json'));
      assert.ok(requests.every((r) => r.path === '/downloads/latest.json'), 'no package is fetched');
      assert.equal(existsSync(marker), false);
    } finally {
      await p.stop();
    }
  });

  await t.test('the tray item "Check for updates" starts a check that installs', async () => {
    await admin('POST', '/updates', { scenario: 'none' });
    const tray = startProcess('trayer', ['--edge', 'top', '--align', 'left', '--widthtype', 'request', '--height', '32']);
    const marker = join(mkdtempSync(join(tmpdir(), 'quorix-update-')), 'installed');
    const p = await new Program().start();
    try {
      await sleep(4000); // the start-up check found nothing
      assert.equal(p.exitCode(), null);
      await admin('POST', '/updates', { scenario: 'newer', version: '0.2.0', installer: installer(marker) });
      const icon = await waitFor(() => visibleWindows('Quorix AI').find((id) => geometry(id).width <= 64),
        { what: 'the tray icon' });
      xdotool('mousemove', '--window', icon, '12', '12', 'click', '1');
      await sleep(700);
      xdotool('key', 'Down', 'Down', 'Return'); // the second item
      assert.equal(await p.waitForExit(30000), 0);
      await waitFor(() => existsSync(marker), { what: 'the installer to run' });
    } finally {
      await p.stop();
      await tray.stop();
    }
  });
});
