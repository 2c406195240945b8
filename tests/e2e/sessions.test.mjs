// The saved sessions in the real program against the local cloud: records
// written by another client through the vendor's web SDK are listed newest
// first, the detail shows them, Download writes the Markdown export into
// ~/Downloads (a second one under a numbered name), and a second click on
// delete within 3 s removes a record from the list and the database.
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, readdirSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";
import { Program, ROOT, waitFor } from "./harness.mjs";
import { admin, cloud } from "./cloud.mjs";
import { CREATE_SESSION, clickInRow, openSessionsTab, texts, waitForElement } from "./session.mjs";

// The same SDK the page is built with, from the front end's packages.
const requireWeb = createRequire(join(ROOT, "web/package.json"));
const sdk = async (name) => import(pathToFileURL(requireWeb.resolve(name)).href);

const RICH = {
  id: "rich-1",
  title: "Q4 planning: sales & ops",
  startedAt: "2024-05-01T09:30:00.000Z",
  description: "Targets and partners.",
  selectedDocIds: [],
  endedAt: "2024-05-01T10:12:00.000Z",
  segments: [
    { id: "s1", text: "What is our target?", role: "them", timestamp: "2024-05-01T09:31:00.000Z", isFinal: true },
    { id: "s2", text: "half", role: "them", timestamp: "2024-05-01T09:31:30.000Z", isFinal: false },
    { id: "s3", text: "Ten percent.", role: "you", timestamp: "2024-05-01T09:32:00.000Z", isFinal: true },
  ],
  answers: [
    {
      id: "a1",
      question: "What is our target?",
      answer: "Ten percent **growth**.",
      provider: "gemini",
      latencyMs: 812,
      timestamp: "2024-05-01T09:33:00.000Z",
      sources: [],
    },
  ],
  summary: "## Meeting overview\nTargets agreed.",
  summaryStatus: "complete",
  audioPath: null,
};

// The export of RICH, in a United States English locale and UTC.
const RICH_MARKDOWN = [
  "# Q4 planning: sales & ops",
  "",
  "May 1, 2024 - 09:30 AM | 42m | 1 answers",
  "",
  "## Session description",
  "",
  "Targets and partners.",
  "",
  "## Minutes of meeting",
  "",
  "## Meeting overview\nTargets agreed.",
  "",
  "## Answers given",
  "",
  "**Q:** What is our target?",
  "",
  "Ten percent **growth**.",
  "",
  "_812 ms · gemini_",
  "",
  "## Full transcript",
  "",
  "Them: What is our target?\nYou: Ten percent.",
  "",
].join("\n");

function record(id, title, startedAt) {
  return {
    ...RICH,
    id,
    title,
    startedAt,
    endedAt: null,
    segments: [],
    answers: [],
    summary: null,
    summaryStatus: "notStarted",
  };
}

async function writeSessions(email, password, sessions) {
  const { initializeApp, deleteApp } = await sdk("firebase/app");
  const { getAuth, connectAuthEmulator, signInWithEmailAndPassword } = await sdk("firebase/auth");
  const { getFirestore, connectFirestoreEmulator, doc, setDoc } = await sdk("firebase/firestore/lite");
  const app = initializeApp(
    { apiKey: cloud.apiKey, projectId: cloud.projectId, appId: "1:0:web:0" },
    `writer-${Date.now()}`,
  );
  try {
    const auth = getAuth(app);
    connectAuthEmulator(auth, cloud.auth, { disableWarnings: true });
    const { user } = await signInWithEmailAndPassword(auth, email, password);
    const db = getFirestore(app);
    connectFirestoreEmulator(db, cloud.firestore.host, cloud.firestore.port);
    for (const session of sessions) await setDoc(doc(db, "users", user.uid, "sessions", session.id), session);
    return user.uid;
  } finally {
    await deleteApp(app);
  }
}

test("saved sessions in the real program", { skip: !cloud && "no local cloud in this run" }, async (t) => {
  const home = mkdtempSync(join(tmpdir(), "quorix-e2e-home-"));
  const email = `sessions-${Date.now()}@example.com`;
  const password = "correct horse 1";
  await admin("POST", "/seed", { accounts: [{ email, password, displayName: "Session Tester" }] });
  // Written out of order; the list orders them.
  const uid = await writeSessions(email, password, [
    record("mid-1", "Middle", "2024-06-01T08:00:00.000Z"),
    RICH,
    record("new-1", "Newest", "2024-07-01T08:00:00.000Z"),
  ]);

  // Dates in the page follow the system's locale and time zone.
  const p = await new Program({ home, env: { LANG: "en_US.UTF-8", LC_ALL: "en_US.UTF-8", TZ: "UTC" } }).start();
  t.after(() => p.stop());
  await waitForElement(p, ".auth-screen");
  await p.type("input[type=email]", email);
  await p.type("input[type=password]", password);
  await p.click("button[type=submit]");
  await waitForElement(p, CREATE_SESSION);

  await t.test("the sessions are listed newest first", async () => {
    await openSessionsTab(p);
    assert.deepEqual(await texts(p, ".session-row-title"), ["Newest", "Middle", "Q4 planning: sales & ops"]);
  });

  await t.test("the detail shows minutes, answers and transcript", async () => {
    await clickInRow(p, "Q4 planning: sales & ops", ".session-row-open");
    await waitForElement(p, "[data-screen=session-detail]");
    const [minutes, answers, transcript] = await texts(p, ".detail-section");
    assert.match(minutes, /Meeting overview\s+Targets agreed\./);
    assert.match(answers, /Q: What is our target\?\s+Ten percent growth\.\s+812 ms · gemini/);
    assert.match(transcript, /Them: What is our target\?\nYou: Ten percent\./);
  });

  await t.test("Download writes the export into ~/Downloads, a second one under a numbered name", async () => {
    const downloads = join(home, "Downloads");
    const download = () =>
      p.execute(
        `[...document.querySelectorAll('.detail-actions button')].find((b) => b.textContent === 'Download').click()`,
      );
    await download();
    const first = join(downloads, "Q4_planning_sales_ops_summary.md");
    await p.waitForText(`Saved to ${first}`);
    assert.equal(readFileSync(first, "utf8"), RICH_MARKDOWN);
    await download();
    const second = join(downloads, "Q4_planning_sales_ops_summary (1).md");
    await p.waitForText(`Saved to ${second}`);
    assert.equal(readFileSync(second, "utf8"), RICH_MARKDOWN);
    assert.deepEqual(readdirSync(downloads).sort(), [
      "Q4_planning_sales_ops_summary (1).md",
      "Q4_planning_sales_ops_summary.md",
    ]);
  });

  await t.test("a second click on delete within 3 s removes the session from the list and the database", async () => {
    await p.execute(
      `[...document.querySelectorAll('.detail-bar button')].find((b) => b.textContent === 'Sessions').click()`,
    );
    await waitForElement(p, ".session-row");
    await clickInRow(p, "Middle", "button[aria-label=Delete]");
    await clickInRow(p, "Middle", 'button[aria-label="Click again to delete"]');
    await waitFor(async () => !(await texts(p, ".session-row-title")).includes("Middle"), { what: "the row to go" });
    const { documents } = await admin("GET", `/documents?path=${encodeURIComponent(`users/${uid}/sessions`)}`);
    assert.deepEqual(documents.map((d) => d.id).sort(), ["new-1", "rich-1"]);
  });
});
