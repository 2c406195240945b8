// "Continue with Google" in the real program: the native sign-in opens the
// system browser (here a headless Chromium playing it, registered as the
// desktop's http handler for xdg-open) at the local cloud's authorization
// endpoint; the token comes back through the loopback listener and the page
// signs in with it.
import { test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Program, ROOT, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { SELECTORS } from "../../web/e2e/screens.mjs";

const opener = join(ROOT, "tests/google_oauth/browser/open.mjs");
const ready = cloud && existsSync(join(ROOT, "tests/google_oauth/browser/node_modules/playwright-core"));

test(
  "Continue with Google signs in against the local cloud",
  { skip: !ready && "no local cloud or browser driver" },
  async (t) => {
    const dir = mkdtempSync(join(tmpdir(), "quorix-google-"));
    const result = join(dir, "browser.json");
    const browser = join(dir, "browser.sh");
    writeFileSync(browser, `#!/bin/sh\nexec node "${opener}" "${result}" "$1"\n`);
    chmodSync(browser, 0o755);
    // The desktop's default browser, as xdg-open looks it up.
    const home = join(dir, "home");
    mkdirSync(join(home, ".config"), { recursive: true });
    mkdirSync(join(home, ".local/share/applications"), { recursive: true });
    writeFileSync(
      join(home, ".local/share/applications/test-browser.desktop"),
      `[Desktop Entry]\nType=Application\nName=Test browser\nExec=${browser} %u\nMimeType=x-scheme-handler/http;\n`,
    );
    writeFileSync(
      join(home, ".config/mimeapps.list"),
      "[Default Applications]\nx-scheme-handler/http=test-browser.desktop\nx-scheme-handler/https=test-browser.desktop\n",
    );
    await admin("POST", "/oauth", { mode: "ok" });

    const p = await new Program({ home }).start();
    t.after(() => p.stop());
    const exists = (css) => p.execute("return !!document.querySelector(arguments[0])", [css]);
    await waitFor(() => exists(SELECTORS.googleButton), { what: "the sign-in screen" });
    await p.click(SELECTORS.googleButton);
    await waitFor(() => exists(SELECTORS.createSession), {
      timeout: 60000,
      what: "the create-session screen",
    });
    await waitFor(() => existsSync(result), { what: "the browser to finish" });
    const seen = JSON.parse(readFileSync(result, "utf8"));
    assert.equal(seen.heading, "Signed in");
    assert.ok(!seen.history.some((u) => u.includes("id_token=")), "the token stays out of the browser history");
  },
);
