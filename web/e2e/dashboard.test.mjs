// End-to-end: the dashboard of the built page in Debian's Chromium against a
// running local cloud (see browser.mjs for what it needs), with a stand-in
// for the desktop shell's native bridge. Screenshots of each screen are kept
// in the folder the test prints.
import assert from "node:assert/strict";
import { rm } from "node:fs/promises";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { admin, artifactsDir, checkSettings, eventually, findDocument, newProfile, Program } from "./browser.mjs";

const CREATE_SESSION = "[data-screen=create-session]";
const FILLERS = 45;

const ANSWER = `# Big heading

Plain <b>bold</b> text, a [bad link](javascript:alert(1)), a [good link](https://example.com/docs?a=1) and [help](/help?x=a:b).

- [x] done
- [ ] open

\`\`\`klingon
Qapla' batlh
\`\`\`

\`\`\`js
const answer = 42;
\`\`\`

\`\`\`
no language here
\`\`\`

| A | B |
|---|---|
| 1 | 2 |

A claim.[^1]

[^1]: The source.
`;

describe("the dashboard in a browser", { concurrency: false }, () => {
  const email = `dash-${Date.now()}-${process.pid}@example.com`;
  const password = "correct horse 1";
  let uid;
  let profile;
  let program;
  let page;
  let shots;

  const shot = (name) => page.screenshot({ path: join(shots, `${name}.png`) });

  before(async () => {
    checkSettings();
    shots = await artifactsDir("dashboard");
    console.log(`# screenshots: ${shots}`);
    const seeded = await admin("POST", "/seed", {
      accounts: [
        {
          email,
          password,
          displayName: "Dash Board",
          docs: [
            {
              id: "doc-a",
              title: "Kubernetes notes",
              createdAt: "2025-03-01T00:00:00.000Z",
              chunks: [{ id: "c", text: "Pods." }],
            },
            {
              id: "doc-b",
              title: "STAR stories",
              createdAt: "2025-01-01T00:00:00.000Z",
              chunks: [{ id: "c", text: "Story." }],
            },
          ],
        },
      ],
    });
    uid = seeded.accounts[0].uid;
    await admin("POST", "/seed", {
      documents: {
        [`users/${uid}/sessions/s-md`]: {
          id: "s-md",
          title: "Markdown showcase",
          startedAt: "2025-05-01T09:30:00.000Z",
          endedAt: "2025-05-01T10:12:00.000Z",
          summary: "## Meeting overview\n- Point **one**",
          summaryStatus: "complete",
          segments: [{ id: "1", text: "What does the view render?", role: "them", timestamp: "", isFinal: true }],
          answers: [
            {
              id: "a",
              question: "What does the view render?",
              answer: ANSWER,
              provider: "openai",
              latencyMs: 640,
              timestamp: "",
              sources: [],
            },
          ],
        },
        [`users/${uid}/sessions/s-del`]: { id: "s-del", title: "Delete me", startedAt: "2025-04-01T09:30:00.000Z" },
        // Older sessions, more than the list's box shows.
        ...Object.fromEntries(
          Array.from({ length: FILLERS }, (_, i) => [
            `users/${uid}/sessions/old-${i}`,
            {
              id: `old-${i}`,
              title: `Old ${i}`,
              startedAt: new Date(Date.UTC(2024, 0, 1) - i * 86_400_000).toISOString(),
            },
          ]),
        ),
      },
    });
    profile = await newProfile();
    program = new Program(profile, { stubBridge: true });
    page = await program.start();
    await page.locator("input[type=email]").fill(email);
    await page.locator("input[type=password]").fill(password);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.locator(CREATE_SESSION).waitFor();
  });

  after(async () => {
    await program?.stop();
    if (profile) await rm(profile, { recursive: true, force: true });
  });

  it("shows the form with its defaults and the bundled flags", async () => {
    const pressed = (name) => page.getByRole("button", { name, exact: true }).getAttribute("aria-pressed");
    assert.equal(await pressed("Interview"), "true");
    assert.equal(await pressed("Regular Call"), "false");
    assert.equal(await pressed("OpenAI"), "true");
    assert.equal(await page.locator(".language-select-button").innerText(), "English");
    assert.equal(await page.getByRole("checkbox", { name: /Auto Answer/ }).isChecked(), false);
    assert.equal(await page.getByRole("checkbox", { name: /Save Transcript/ }).isChecked(), true);
    await page.getByTitle("Sign out", { exact: true }).getByText("Dash Board").waitFor();
    const flag = page.locator(".language-select-button img.flag-icon");
    assert.match(await flag.getAttribute("src"), /^\/assets\/us-[\w-]+\.svg$/);
    await eventually(
      async () => ((await flag.evaluate((img) => img.complete && img.naturalWidth)) > 0 ? true : undefined),
      "the flag",
    );
    assert.deepEqual(await flag.evaluate((img) => [img.width, img.height]), [20, 15]);
    await shot("create-session");
  });

  it("the language list closes on a choice, a press outside and Escape", async () => {
    const button = page.locator(".language-select-button");
    const list = page.getByRole("listbox");
    await button.click();
    assert.equal(await page.getByRole("option").count(), 12);
    assert.equal(await page.getByRole("option", { selected: true }).innerText(), "English\n✓");
    const flags = page.locator(".language-list img.flag-icon");
    await eventually(
      async () =>
        (await flags.evaluateAll((imgs) => imgs.every((img) => img.complete && img.naturalWidth > 0)))
          ? true
          : undefined,
      "every flag of the list",
    );
    await shot("language-list");
    await page.locator(".field-label").first().click();
    await list.waitFor({ state: "detached" });
    await button.click();
    await list.waitFor();
    await page.keyboard.press("Escape");
    await list.waitFor({ state: "detached" });
    await button.click();
    await page.getByRole("option", { name: "Español (Spanish)" }).click();
    await list.waitFor({ state: "detached" });
    assert.equal(await button.innerText(), "Español (Spanish)");
  });

  it("the document picker shows a failed load and reads again on the next opening", async () => {
    let failOnce = true;
    await page.route(/:runQuery/, (route) => {
      if (failOnce && (route.request().postData() ?? "").includes('"collectionId":"docs"')) {
        failOnce = false;
        return route.abort("failed");
      }
      return route.fallback();
    });
    const add = page.getByRole("button", { name: "Add Documents" });
    await add.click();
    await page.getByText("Could not load documents.").waitFor();
    await add.click();
    await add.click();
    await page.getByText("Kubernetes notes").waitFor();
    assert.deepEqual(await page.locator(".picker-title").allInnerTexts(), ["Kubernetes notes", "STAR stories"]);
    await page.getByRole("checkbox", { name: /STAR stories/ }).check();
    await page.getByRole("button", { name: "1 docs selected" }).waitFor();
    await shot("documents");
    await page.unroute(/:runQuery/);
  });

  it("the sessions list and the detail render Markdown safely", async () => {
    await page.getByRole("tab", { name: "Call Sessions" }).click();
    await page.locator(".session-row").first().waitFor();
    const titles = page.locator(".session-row-title");
    assert.deepEqual((await titles.allInnerTexts()).slice(0, 3), ["Markdown showcase", "Delete me", "Old 0"]);
    await shot("sessions");
    // Every row comes without scrolling: the newest at once, the others right after.
    await eventually(async () => ((await titles.count()) === FILLERS + 2 ? true : undefined), "every session");
    assert.equal(await titles.last().textContent(), `Old ${FILLERS - 1}`);
    await page.getByText("Markdown showcase").click();
    const answer = page.locator(".detail-answer .answer-md");
    await answer.waitFor();

    // Raw HTML shows as its text.
    assert.match(await answer.innerText(), /Plain <b>bold<\/b> text/);
    assert.equal(await answer.locator("b").count(), 0);
    // Links: a script link has an empty target; the others keep theirs and open in a new window.
    const link = (name) => answer.getByText(name, { exact: true });
    assert.equal(await link("bad link").getAttribute("href"), "");
    assert.equal(await link("good link").getAttribute("href"), "https://example.com/docs?a=1");
    assert.equal(await link("help").getAttribute("href"), "/help?x=a:b");
    assert.equal(await link("good link").getAttribute("target"), "_blank");
    assert.equal(await link("good link").getAttribute("rel"), "noreferrer");
    // The detail shows answers in the view's own size.
    assert.equal(await answer.evaluate((md) => getComputedStyle(md).fontSize), "17.5px");
    // The footnotes' label is for screen readers only.
    const label = answer.locator("p.sr-only");
    assert.equal(await label.textContent(), "Footnotes");
    assert.ok((await label.evaluate((p) => p.getBoundingClientRect().height)) <= 1);
    // A level-1 heading is a styled paragraph.
    assert.equal(await answer.locator("h1").count(), 0);
    assert.equal(await answer.locator("p.md-h1").evaluate((p) => getComputedStyle(p).fontSize), "19px");
    // Task list boxes cannot be toggled.
    const boxes = answer.locator("input[type=checkbox]");
    assert.deepEqual(await boxes.evaluateAll((all) => all.map((b) => [b.disabled, b.checked])), [
      [true, true],
      [true, false],
    ]);
    // Code: an unknown language is the plain panel, a known one has tokens, none is not highlighted.
    const unknown = answer.locator("code.language-klingon");
    assert.match(await unknown.getAttribute("class"), /\bhljs\b/);
    assert.equal(await unknown.locator("[class*=hljs-]").count(), 0);
    assert.deepEqual(await unknown.evaluate((c) => [getComputedStyle(c).color, getComputedStyle(c).backgroundColor]), [
      "rgb(171, 178, 191)",
      "rgb(40, 44, 52)",
    ]);
    assert.equal(await unknown.evaluate((c) => getComputedStyle(c.parentElement).backgroundColor), "rgb(22, 26, 36)");
    assert.ok((await answer.locator("code.language-js .hljs-keyword").count()) > 0);
    const plain = answer.locator("pre code:not([class])");
    assert.equal(await plain.innerText(), "no language here\n");
    assert.equal(await answer.locator("code.hljs", { hasText: "no language" }).count(), 0);
    assert.equal(await answer.locator(".md-table-wrap table th").count(), 2);
    assert.equal(await page.locator(".detail-answer-meta").innerText(), "640 ms · openai");
    await shot("session-detail");
    await answer.screenshot({ path: join(shots, "markdown-answer.png") });
  });

  it("Download hands the export to the native command and shows the notice", async () => {
    await page.evaluate(() => {
      window.__bridgeAnswers.save_to_downloads = { value: (args) => `/home/e2e/Downloads/${args.filename}` };
    });
    await page.getByRole("button", { name: "Download" }).click();
    await page.getByText("Saved to /home/e2e/Downloads/Markdown_showcase_summary.md").waitFor();
    const [call] = await page.evaluate(() => window.__bridgeCalls.filter((c) => c.cmd === "save_to_downloads"));
    assert.equal(call.args.filename, "Markdown_showcase_summary.md");
    assert.ok(call.args.content.startsWith("# Markdown showcase\n\nMay 1, 2025 - 09:30 AM | 42m | 1 answers\n\n"));
    assert.ok(call.args.content.endsWith("## Full transcript\n\nThem: What does the view render?\n"));
  });

  it("a second click on delete removes the session from the list and the database", async () => {
    await page.getByRole("button", { name: "Sessions" }).click();
    const row = page.locator(".session-row", { hasText: "Delete me" });
    await row.getByRole("button", { name: "Delete", exact: true }).click();
    await row.getByRole("button", { name: "Click again to delete" }).click();
    await row.waitFor({ state: "detached" });
    await eventually(
      async () => ((await findDocument(`users/${uid}/sessions/s-del`)) ? undefined : true),
      "the delete",
    );
    assert.ok(await findDocument(`users/${uid}/sessions/s-md`));
  });

  it("fetched no picture from outside this machine, and raised no page error", () => {
    assert.deepEqual(
      program.outside.filter((r) => r.type === "image"),
      [],
    );
    assert.deepEqual(program.pageErrors, []);
  });
});
