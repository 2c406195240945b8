/**
 * The sessions list with 1,000 records, in Debian's Chromium against the
 * local cloud: the first render when "Call Sessions" is chosen, and a
 * Refresh. Each figure is the time from the database's answer (its body
 * read by the page) to the rows in the page, the median of several runs;
 * one line gives the time until every record has its row, and a last line
 * the whole wait from the click, database included.
 * Starts the local cloud, builds and serves the page itself.
 */
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium, type Page } from "playwright-core";
import { startLocalCloud } from "../test/localCloudProcess";

const WEB = fileURLToPath(new URL("..", import.meta.url));
const RECORDS = 1_000;
const RUNS = 7;

function firstLine(child: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    let err = "";
    child.stdout!.on("data", (data: Buffer) => {
      out += data.toString();
      const newline = out.indexOf("\n");
      if (newline >= 0) resolve(out.slice(0, newline));
    });
    child.stderr!.on("data", (data: Buffer) => (err += data.toString()));
    child.once("exit", (code) => reject(new Error(`${what} ended with ${code}: ${err}`)));
  });
}

function run(command: string, args: string[], env: NodeJS.ProcessEnv): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: WEB, env, stdio: ["ignore", "ignore", "inherit"] });
    child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`${command} ${args.join(" ")}: ${code}`))));
  });
}

function record(i: number) {
  const start = Date.parse("2025-01-01T09:00:00.000Z") + i * 3_600_000;
  return {
    id: `s-${i}`,
    title: `Session ${i} with a title long enough to be cut at the edge of the window`,
    startedAt: new Date(start).toISOString(),
    endedAt: new Date(start + 40 * 60_000).toISOString(),
    description: "",
    selectedDocIds: [],
    summary: i % 3 === 0 ? null : "## Meeting overview\n- A point",
    summaryStatus: ["complete", "processing", "failed", "notStarted"][i % 4],
    audioPath: null,
    segments: Array.from({ length: 12 }, (_, n) => ({
      id: `${i}-${n}`,
      text: "A sentence of the conversation that was said in this stretch.",
      role: "them",
      timestamp: new Date(start + n * 10_000).toISOString(),
      isFinal: true,
    })),
    answers: Array.from({ length: 2 }, (_, n) => ({
      id: `${i}-a${n}`,
      question: "What was asked?",
      answer: "- An answer\n- with points",
      provider: "openai",
      latencyMs: 700 + n,
      timestamp: new Date(start + n * 60_000).toISOString(),
      sources: [],
    })),
  };
}

/**
 * Marks in the page: when a listing's answer has been read, when the list's
 * rows next change, and when every record has its row.
 */
function installProbes(records: number) {
  const probe = { answeredAt: 0, rowsAt: 0, allAt: 0 };
  (window as unknown as { __probe: typeof probe }).__probe = probe;
  const json = Response.prototype.json;
  Response.prototype.json = async function (this: Response) {
    const value = await json.call(this);
    if (this.url.includes(":runQuery")) probe.answeredAt = performance.now();
    return value;
  };
  new MutationObserver(() => {
    if (!probe.answeredAt || probe.allAt) return;
    const rows = document.querySelectorAll(".session-row").length;
    if (!probe.rowsAt && rows > 0) probe.rowsAt = performance.now();
    if (rows >= records) probe.allAt = performance.now();
  }).observe(document, { subtree: true, childList: true, characterData: true });
}

type Probe = { answeredAt: number; rowsAt: number; allAt: number };

async function measure(
  page: Page,
  action: () => Promise<void>,
): Promise<{ render: number; all: number; total: number }> {
  await page.evaluate(() => {
    const probe = (window as unknown as { __probe: Probe }).__probe;
    probe.answeredAt = 0;
    probe.rowsAt = 0;
    probe.allAt = 0;
  });
  const clicked = await page.evaluate(() => performance.now());
  await action();
  const probe = await page.waitForFunction(() => {
    const p = (window as unknown as { __probe: Probe }).__probe;
    return p.rowsAt && p.allAt ? p : null;
  });
  const { answeredAt, rowsAt, allAt } = (await probe.jsonValue()) as Probe;
  if ((await page.locator(".session-row").count()) === 0) throw new Error("no record is listed");
  return { render: rowsAt - answeredAt, all: allAt - answeredAt, total: rowsAt - clicked };
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const ms = (value: number) => `${value.toFixed(1)} ms`;

async function main() {
  const work = await mkdtemp(join(tmpdir(), "quorix-bench-dashboard-"));
  const stops: (() => unknown)[] = [];
  try {
    const cloud = await startLocalCloud();
    stops.push(() => cloud.stop());
    const { info } = cloud;
    const admin = (path: string, body: unknown) => cloud.admin<{ accounts: { uid: string }[] }>("POST", path, body);
    const email = "bench@quorix.test";
    const password = "bench-password";
    const { accounts } = await admin("/seed", { accounts: [{ email, password, displayName: "Bench" }] });
    const uid = accounts[0].uid;
    const documents: Record<string, unknown> = {};
    for (let i = 0; i < RECORDS; i++) documents[`users/${uid}/sessions/s-${i}`] = record(i);
    await admin("/seed", { documents });

    const dist = join(work, "dist");
    await run("npx", ["--no-install", "vite", "build", "--outDir", dist, "--emptyOutDir", "--logLevel", "warn"], {
      ...process.env,
      VITE_FIREBASE_CONFIG: JSON.stringify({ apiKey: info.apiKey, projectId: info.projectId, appId: "1:0:web:0" }),
      VITE_AUTH_EMULATOR_URL: info.auth,
      VITE_FIRESTORE_EMULATOR: `${info.firestore.host}:${info.firestore.port}`,
      VITE_API_BASE: info.api,
    });
    const server = spawn(process.execPath, [join(WEB, "e2e/serve-dist.mjs"), dist, "0"], {
      stdio: ["ignore", "pipe", "pipe"],
    });
    stops.push(() => server.kill("SIGTERM"));
    const url = await firstLine(server, "the page server");

    const browser = await chromium.launch({
      executablePath: process.env.QUORIX_E2E_CHROMIUM ?? "/usr/bin/chromium",
      args: [
        "--no-sandbox",
        "--disable-gpu",
        "--disable-background-networking",
        "--disable-component-update",
        "--no-first-run",
      ],
    });
    try {
      const context = await browser.newContext({ viewport: { width: 420, height: 640 } });
      await context.route("**/*", (route) => {
        const { hostname } = new URL(route.request().url());
        return hostname === "127.0.0.1" ? route.continue() : route.abort("internetdisconnected");
      });
      await context.addInitScript(installProbes, RECORDS);
      const page = await context.newPage();
      page.setDefaultTimeout(60_000);
      await page.goto(url);
      await page.locator("input[type=email]").fill(email);
      await page.locator("input[type=password]").fill(password);
      await page.getByRole("button", { name: "Sign in", exact: true }).click();
      await page.locator("[data-screen=create-session]").waitFor();

      const sessionsTab = page.getByRole("tab", { name: "Call Sessions" });
      const createTab = page.getByRole("tab", { name: "Create" });
      const first: { render: number; all: number; total: number }[] = [];
      const refresh: { render: number; all: number; total: number }[] = [];
      for (let i = 0; i <= RUNS; i++) {
        await createTab.click();
        const shown = await measure(page, () => sessionsTab.click());
        // A changed title in the first row, so that the reloaded list changes the page.
        const newest = RECORDS - 1;
        await admin("/seed", {
          documents: { [`users/${uid}/sessions/s-${newest}`]: { ...record(newest), title: `Renamed ${i}` } },
        });
        const again = await measure(page, () => page.getByRole("button", { name: "Refresh" }).click());
        // The first round warms the page up and is not counted.
        if (i > 0) {
          first.push(shown);
          refresh.push(again);
        }
      }
      const figure = (what: string, value: string) =>
        console.log(`dashboard SessionList, ${RECORDS} records, ${what}: ${value}`);
      const renders = (runs: { render: number }[]) =>
        `${ms(median(runs.map((m) => m.render)))} median of ${RUNS} (goal < 100 ms)`;
      figure("first render (database answer to rows)", renders(first));
      figure("Refresh (database answer to rows)", renders(refresh));
      figure(
        "every row in the page (database answer to the last row)",
        `first ${ms(median(first.map((m) => m.all)))}, Refresh ${ms(median(refresh.map((m) => m.all)))}`,
      );
      figure(
        "click to rows with the local database",
        `first ${ms(median(first.map((m) => m.total)))}, Refresh ${ms(median(refresh.map((m) => m.total)))}`,
      );
    } finally {
      await browser.close();
    }
  } finally {
    for (const stop of stops) await stop();
    await rm(work, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
