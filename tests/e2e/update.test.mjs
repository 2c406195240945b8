// Self-update in the real program against the local cloud's update host: the
// page's notifier finds a newer signed package, the updater verifies and starts
// it, and the program ends with 0; packages with a bad signature, or signed for
// another version, are refused; the tray's "Check for updates" starts a check.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { xdotool, visibleWindows, geometry, startTray, openMenus } from "./x11.mjs";

const installer = (marker) => `#!/bin/sh\necho installed > "${marker}"\n`;

// The update host's requests since the last DELETE /requests.
const requested = async (test) => (await admin("GET", "/requests?surface=updates")).requests.some(test);
const isPackage = (r) => r.path.startsWith("/downloads/") && r.path !== "/downloads/latest.json";
const isManifest = (r) => r.path === "/downloads/latest.json";

test("updates", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  t.after(() => admin("POST", "/updates", { scenario: "none" }));

  await t.test("a newer version is installed at start and the program ends with 0", async () => {
    const marker = join(mkdtempSync(join(tmpdir(), "quorix-update-")), "installed");
    await admin("POST", "/updates", { scenario: "newer", version: "0.1.5", installer: installer(marker) });
    const p = await new Program().start();
    try {
      assert.equal(await p.waitForExit(30000), 0);
      await waitFor(() => existsSync(marker), { what: "the installer to run" });
    } finally {
      await p.stop();
    }
  });

  await t.test("a bad signature installs nothing and the program runs on", async () => {
    const marker = join(mkdtempSync(join(tmpdir(), "quorix-update-")), "installed");
    await admin("POST", "/updates", { scenario: "badsig", version: "0.1.5", installer: installer(marker) });
    await admin("DELETE", "/requests");
    const p = await new Program().start();
    try {
      // The notifier's check, 2.5 s after start, fetches the package ...
      await waitFor(() => requested(isPackage), { timeout: 60000, what: "the package to be fetched" });
      // ... and the updater refuses it, as it does when asked directly.
      const offer = await p.invoke("plugin:updater|check", {});
      assert.equal(offer.ok, true, JSON.stringify(offer));
      const install = await p.invoke("plugin:updater|download_and_install", { rid: offer.value.rid });
      assert.deepEqual(install, {
        ok: false,
        reason: "the update's signature is not valid: it does not match the downloaded package",
      });
      assert.equal(p.exitCode(), null);
      assert.equal(existsSync(marker), false);
    } finally {
      await p.stop();
    }
  });

  await t.test("a package signed for an older version is refused under a higher number", async () => {
    const marker = join(mkdtempSync(join(tmpdir(), "quorix-update-")), "installed");
    await admin("POST", "/updates", {
      scenario: "wrongversion",
      version: "0.1.5",
      signedVersion: "0.1.3",
      installer: installer(marker),
    });
    await admin("DELETE", "/requests");
    const p = await new Program().start();
    try {
      const check = await p.invoke("plugin:updater|check", {});
      assert.deepEqual(check, {
        ok: false,
        reason: "the update's signature was made for version 0.1.3, not for the offered 0.1.5",
      });
      assert.equal(p.exitCode(), null);
      assert.ok(await requested(isManifest));
      assert.equal(await requested(isPackage), false, "no package is fetched");
      assert.equal(existsSync(marker), false);
    } finally {
      await p.stop();
    }
  });

  await t.test('the tray item "Check for updates" starts a check that installs', async () => {
    await admin("POST", "/updates", { scenario: "none" });
    await admin("DELETE", "/requests");
    const tray = await startTray();
    const marker = join(mkdtempSync(join(tmpdir(), "quorix-update-")), "installed");
    const p = await new Program().start();
    try {
      // The start-up check has been answered "nothing on offer".
      await waitFor(() => requested(isManifest), { timeout: 60000, what: "the start-up check" });
      assert.equal(p.exitCode(), null);
      await admin("POST", "/updates", { scenario: "newer", version: "0.2.0", installer: installer(marker) });
      const icon = await waitFor(() => visibleWindows("Quorix AI").find((id) => geometry(id).width <= 64), {
        what: "the tray icon",
      });
      xdotool("mousemove", "--window", icon, "12", "12", "click", "1");
      await waitFor(() => openMenus().length > 0, { what: "the tray menu" });
      xdotool("key", "Down", "Down", "Return"); // the second item
      assert.equal(await p.waitForExit(30000), 0);
      await waitFor(() => existsSync(marker), { what: "the installer to run" });
    } finally {
      await p.stop();
      await tray.stop();
    }
  });
});
