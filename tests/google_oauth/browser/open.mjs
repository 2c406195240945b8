// Plays the system browser for the sign-in tests: opens the URL in Debian's
// Chromium (headless), follows it to the sign-in's last page and writes what it
// saw to a JSON file. Usage: node open.mjs RESULT_FILE URL
import { mkdtempSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";

const [resultFile, url] = process.argv.slice(2);
const profile = mkdtempSync(join(tmpdir(), "oauth-chromium-"));
const result = { url };
let context;
try {
  context = await chromium.launchPersistentContext(profile, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--no-first-run",
    ],
  });
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(url);
  await page.waitForFunction(
    () => {
      const h = document.querySelector("h1");
      return h && (h.textContent === "Signed in" || h.textContent === "Sign-in failed");
    },
    null,
    { timeout: 30000 },
  );
  result.heading = await page.textContent("h1");
  result.finalUrl = page.url();
  const cdp = await context.newCDPSession(page);
  const { entries } = await cdp.send("Page.getNavigationHistory");
  result.history = entries.map((e) => e.url);
} catch (err) {
  result.error = String((err && err.message) || err);
} finally {
  if (context) await context.close().catch(() => {});
  rmSync(profile, { recursive: true, force: true });
  writeFileSync(`${resultFile}.tmp`, JSON.stringify(result));
  // Appears whole: the test waits for this name.
  renameSync(`${resultFile}.tmp`, resultFile);
}
