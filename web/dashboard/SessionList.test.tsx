// The sessions viewer against the local cloud's database through the real
// SDK: listing, detail, download through the native command, the two-click
// delete, its timers, and loads that overlap.
import { act, configure, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { ResponseGate, startDashboardCloud, type DashboardCloud } from "../test/dashboardCloud";

// Each test goes through the local cloud; a busy machine makes them slow, not wrong.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

let env: DashboardCloud;
let uid: string;
const gate = new ResponseGate();

const MIN = 60_000;
const iso = (ms: number) => new Date(ms).toISOString();

/** The records of this file's account, by document id. */
function records(now: number): Record<string, Record<string, unknown>> {
  return {
    "s-new": {
      id: "s-new",
      title: "Newest <b>call</b>",
      startedAt: "2025-05-03T10:00:00.000Z",
      endedAt: "2025-05-03T10:42:00.000Z",
      description: "Only in the export",
      summary: "## Meeting overview\nAll **agreed**.",
      summaryStatus: "complete",
      segments: [
        { id: "1", text: "What is a pod?", role: "them", timestamp: "2025-05-03T10:00:01.000Z", isFinal: true },
        { id: "2", text: "Let me think.", role: "you", timestamp: "2025-05-03T10:00:05.000Z", isFinal: true },
        { id: "3", text: "half a", role: "them", timestamp: "2025-05-03T10:00:09.000Z", isFinal: false },
      ],
      answers: [
        {
          id: "a1",
          question: "What is a pod?",
          answer: "A group of **containers**.",
          provider: "openai",
          latencyMs: 812,
          timestamp: "2025-05-03T10:01:00.000Z",
          sources: [],
        },
        {
          id: "a2",
          question: "Why?",
          answer: "Because.",
          provider: "gemini",
          latencyMs: 95,
          timestamp: "",
          sources: [],
        },
      ],
    },
    "s-busy": {
      id: "s-busy",
      title: "Minutes on the way",
      startedAt: iso(now - 30 * MIN),
      endedAt: iso(now - MIN),
      summaryStatus: "processing",
      segments: [],
      answers: [],
    },
    "s-stuck": {
      id: "s-stuck",
      title: "Program quit while writing",
      startedAt: "2025-04-01T09:00:00.000Z",
      endedAt: "2025-04-01T09:30:00.000Z",
      summaryStatus: "processing",
    },
    // Written by another client: its own id differs from the document's,
    // the title is a number, no answers, a segment without text.
    "s-foreign": {
      id: "someone-else",
      title: 42,
      startedAt: "2025-01-01T08:00:00.000Z",
      segments: [{ isFinal: true }],
    },
    "someone-else": { id: "someone-else", title: "Keep me", startedAt: "2024-12-01T08:00:00.000Z" },
  };
}

async function seed(now = Date.now()) {
  const docs = records(now);
  await env.put(Object.fromEntries(Object.entries(docs).map(([id, data]) => [`users/${uid}/sessions/${id}`, data])));
}

function renderList() {
  const { AuthProvider } = env.auth;
  const { SessionList } = env.dashboard;
  return render(
    <AuthProvider>
      <SessionList />
    </AuthProvider>,
  );
}

const rows = () => [...document.querySelectorAll(".session-row")] as HTMLElement[];
const rowTitles = () => rows().map((row) => row.querySelector(".session-row-title")!.textContent);
const rowOf = (title: string) => rows().find((row) => row.querySelector(".session-row-title")!.textContent === title)!;
const loaded = () => waitFor(() => expect(rows().length).toBeGreaterThan(0));

let native: FakeNative;

beforeAll(async () => {
  gate.install();
  env = await startDashboardCloud();
  uid = await env.signIn();
});

afterAll(async () => {
  gate.uninstall();
  await env?.stop();
});

beforeEach(async () => {
  await seed();
  native = installFakeNative();
});

afterEach(() => {
  gate.release();
  vi.useRealTimers();
});

describe("the list", () => {
  it("shows the sessions newest first, with length, answers and the state of the minutes", async () => {
    renderList();
    await loaded();
    expect(rowTitles()).toEqual([
      "Minutes on the way",
      "Newest <b>call</b>",
      "Program quit while writing",
      "42",
      "Keep me",
    ]);
    expect(document.querySelector(".session-row b")).toBeNull();
    const meta = (title: string) => rowOf(title).querySelector(".session-row-meta")!.textContent;
    expect(meta("Newest <b>call</b>")).toMatch(/ · 42m · 2 answers$/);
    // The state of the minutes follows the counts without a separator.
    expect(meta("Minutes on the way")).toMatch(/ · 29m · 0 answersSummary…$/);
    expect(rowOf("Minutes on the way").querySelector(".badge-processing")!.textContent).toBe("Summary…");
    // Left in "processing" long ago: the minutes will not come.
    expect(meta("Program quit while writing")).toMatch(/ · 30m · 0 answersSummary failed$/);
    expect(rowOf("Program quit while writing").querySelector(".badge-failed")!.textContent).toBe("Summary failed");
    expect(meta("42")).toMatch(/0 answers$/);
  });

  it("shows the empty state for an account without sessions", async () => {
    await Promise.all(Object.keys(records(0)).map((id) => env.engine.deleteSession(uid, id)));
    renderList();
    expect(await screen.findByText("No sessions yet")).toBeTruthy();
  });
});

describe("the detail", () => {
  it("shows minutes, answers and transcript, with outside texts as text", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    await user.click(within(rowOf("Newest <b>call</b>")).getByText("Newest <b>call</b>"));
    const detail = document.querySelector("[data-screen=session-detail]") as HTMLElement;
    expect(detail.querySelector(".detail-title")!.textContent).toBe("Newest <b>call</b>");
    expect(detail.querySelector(".detail-meta")!.textContent).toMatch(/ · 42m · 3 lines · 2 answers$/);
    const [minutes, answers, transcript] = [...detail.querySelectorAll(".detail-section")] as HTMLElement[];
    expect(minutes.querySelector("strong")!.textContent).toBe("agreed");
    expect(minutes.querySelector(".md-h2")!.textContent).toBe("Meeting overview");
    expect([...answers.querySelectorAll(".detail-question")].map((q) => q.textContent)).toEqual([
      "Q: What is a pod?",
      "Q: Why?",
    ]);
    // Only the question is bold, not its prefix.
    expect([...answers.querySelectorAll(".detail-question strong")].map((q) => q.textContent)).toEqual([
      "What is a pod?",
      "Why?",
    ]);
    expect([...answers.querySelectorAll(".detail-answer-meta")].map((q) => q.textContent)).toEqual([
      "812 ms · openai",
      "95 ms · gemini",
    ]);
    expect(transcript.querySelector(".detail-transcript")!.textContent).toBe(
      "Them: What is a pod?\nYou: Let me think.",
    );
    expect(detail.textContent).not.toContain("Only in the export");
    expect(screen.queryByRole("button", { name: "Refresh" })).toBeNull();
    await user.click(screen.getByRole("button", { name: "Sessions" }));
    expect(rows()).toHaveLength(5);
  });

  it("a record from another client shows with blanks; stuck minutes show as failed", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    await user.click(within(rowOf("42")).getByText("42"));
    let detail = document.querySelector("[data-screen=session-detail]") as HTMLElement;
    expect(detail.textContent).toContain("No summary was generated for this session.");
    expect(detail.textContent).not.toContain("Answers given");
    expect(detail.querySelector(".detail-transcript")!.textContent).toBe("Them: ");
    await user.click(screen.getByRole("button", { name: "Sessions" }));
    await user.click(within(rowOf("Program quit while writing")).getByText("Program quit while writing"));
    detail = document.querySelector("[data-screen=session-detail]") as HTMLElement;
    expect(detail.textContent).toContain("Summary generation failed. The transcript below is still saved.");
    expect(detail.querySelector(".detail-transcript")!.textContent).toBe("(empty)");
  });

  it("while the minutes are on the way, Refresh reloads and shows them when they have come", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    await user.click(within(rowOf("Minutes on the way")).getByText("Minutes on the way"));
    expect(screen.getByText("Preparing summary…")).toBeTruthy();
    await env.put({
      [`users/${uid}/sessions/s-busy`]: {
        ...records(Date.now())["s-busy"],
        summary: "Decided to **ship**.",
        summaryStatus: "complete",
      },
    });
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(document.querySelector(".detail-section strong")?.textContent).toBe("ship"));
    expect(screen.queryByText("Preparing summary…")).toBeNull();
  });
});

describe("download", () => {
  it("hands the export to the native command and shows where it went for 4 s", async () => {
    native.handlers.save_to_downloads = ({ filename }) => `/home/ada/Downloads/${filename}`;
    renderList();
    await loaded();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await act(async () => {
      rowOf("Newest <b>call</b>").querySelector<HTMLElement>("[aria-label=Download]")!.click();
      // The command answers within a few turns of the page's queue.
      for (let turn = 0; turn < 50; turn++) await Promise.resolve();
    });
    const [args] = native.callsOf("save_to_downloads");
    expect(args.filename).toBe("Newest_bcallb_summary.md");
    // The date and clock follow the system's locale; the rest is the same everywhere.
    const lines = String(args.content).split("\n");
    expect(lines[2]).toMatch(/^\S.*2025.* - \S.* \| 42m \| 2 answers$/);
    lines[2] = "(start)";
    expect(lines.join("\n")).toBe(`# Newest <b>call</b>

(start)

## Session description

Only in the export

## Minutes of meeting

## Meeting overview
All **agreed**.

## Answers given

**Q:** What is a pod?

A group of **containers**.

_812 ms · openai_

**Q:** Why?

Because.

_95 ms · gemini_

## Full transcript

Them: What is a pod?
You: Let me think.
`);
    expect(screen.getByRole("status").textContent).toBe("Saved to /home/ada/Downloads/Newest_bcallb_summary.md");
    act(() => vi.advanceTimersByTime(3_999));
    expect(screen.queryByRole("status")).not.toBeNull();
    act(() => vi.advanceTimersByTime(1));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("shows the command's error text, and keeps it until the next load", async () => {
    const user = userEvent.setup({ delay: null });
    native.handlers.save_to_downloads = () => {
      throw new Error("no user profile dir");
    };
    renderList();
    await loaded();
    await user.click(rowOf("Keep me").querySelector<HTMLElement>("[aria-label=Download]")!);
    expect((await screen.findByRole("alert")).textContent).toBe("no user profile dir");
    native.handlers.save_to_downloads = () => "/d/Keep_me_summary.md";
    await user.click(rowOf("Keep me").querySelector<HTMLElement>("[aria-label=Download]")!);
    await screen.findByRole("status");
    expect(screen.getByRole("alert").textContent).toBe("no user profile dir");
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.queryByRole("alert")).toBeNull());
  });
});

describe("delete", () => {
  const deleteButton = (title: string) => rowOf(title).querySelectorAll("button")[2] as HTMLElement;

  it("a second click within 3 s deletes the document the record was read from", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    await user.click(deleteButton("42"));
    expect(deleteButton("42").textContent).toBe("Sure?");
    expect(deleteButton("42").title).toBe("Click again to delete");
    await user.click(deleteButton("42"));
    await waitFor(() => expect(rowTitles()).not.toContain("42"));
    expect(await env.exists(`users/${uid}/sessions/s-foreign`)).toBe(false);
    // The record's own id named another document, which stays.
    expect(await env.exists(`users/${uid}/sessions/someone-else`)).toBe(true);
    expect(rowTitles()).toContain("Keep me");
  });

  it("from the detail view: deleting closes it", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    await user.click(within(rowOf("Keep me")).getByText("Keep me"));
    await user.click(screen.getByRole("button", { name: "Delete" }));
    await user.click(screen.getByRole("button", { name: "Sure?" }));
    await waitFor(() => expect(document.querySelector("[data-screen=session-list]")).not.toBeNull());
    expect(rowTitles()).not.toContain("Keep me");
    expect(await env.exists(`users/${uid}/sessions/someone-else`)).toBe(false);
  });

  it("arms for 3 s; arming another disarms the first; a late second click only arms again", async () => {
    renderList();
    await loaded();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const click = (title: string) => act(() => deleteButton(title).click());
    const armed = () =>
      rows()
        .filter((row) => row.querySelector(".delete-armed"))
        .map((row) => row.querySelector(".session-row-title")!.textContent);
    const wait = (ms: number) => act(() => vi.advanceTimersByTime(ms));

    click("Keep me");
    expect(armed()).toEqual(["Keep me"]);
    wait(2_999);
    expect(armed()).toEqual(["Keep me"]);
    wait(1);
    expect(armed()).toEqual([]);
    // A second click after 3 s only arms again.
    click("Keep me");
    expect(armed()).toEqual(["Keep me"]);
    wait(1_000);
    click("42");
    expect(armed()).toEqual(["42"]);
    wait(1_000);
    click("Keep me");
    expect(armed()).toEqual(["Keep me"]);
    // The timer of an earlier arming of the same session leaves this one alone.
    wait(1_000);
    expect(armed()).toEqual(["Keep me"]);
    wait(1_999);
    expect(armed()).toEqual(["Keep me"]);
    wait(1);
    expect(armed()).toEqual([]);
    vi.useRealTimers();
    expect(await env.exists(`users/${uid}/sessions/s-foreign`)).toBe(true);
    expect(await env.exists(`users/${uid}/sessions/someone-else`)).toBe(true);
    expect(rows()).toHaveLength(5);
  });

  it("a failed delete keeps the record and shows the failure", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    gate.failNext(/:commit/);
    await user.click(deleteButton("Keep me"));
    await user.click(deleteButton("Keep me"));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).not.toBe("");
    expect(rowTitles()).toContain("Keep me");
    expect(await env.exists(`users/${uid}/sessions/someone-else`)).toBe(true);
  });

  it("takes what the page keeps of the session with it, so that no write-back brings the session back", async () => {
    const user = userEvent.setup({ delay: null });
    const page = { storage: window.localStorage };
    // The account is signed in: the page's sign-in step has run.
    await env.engine.writeBackSessionJournal(uid, page);
    // Earlier in this run the session's final save failed while its "processing" record was in the
    // database: the final record waits in local storage, with the minutes owed.
    let saves = 0;
    const earlier = new env.engine.SessionSaves({
      save: (owner, record) =>
        saves++ === 0 ? env.engine.saveSession(owner, record) : Promise.reject(new Error("offline")),
      load: env.engine.loadSession,
      askMinutes: async () => "## Minutes",
      currentUid: () => uid,
      storage: window.localStorage,
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      warn: () => {},
      trackException: () => {},
      retryDelaysMs: [],
    });
    const record = {
      id: "s-kept",
      title: "Final save failed",
      startedAt: "2025-06-01T09:00:00.000Z",
      description: "",
      selectedDocIds: [],
      endedAt: "2025-06-01T09:20:00.000Z",
      segments: [
        { id: "1", text: "We ship on Friday.", role: "them", timestamp: "2025-06-01T09:00:01.000Z", isFinal: true },
      ],
      answers: [],
      summary: null,
      summaryStatus: "processing" as const,
      audioPath: null,
    };
    earlier.minutesBegun(uid, record.id, { provider: "openai", contextName: "General" });
    await earlier.save(uid, record);
    await earlier.save(uid, { ...record, summary: "## Minutes", summaryStatus: "complete" });
    const kept = () =>
      Array.from({ length: window.localStorage.length }, (_, i) => window.localStorage.key(i)!).filter((key) =>
        `${key}${window.localStorage.getItem(key)}`.includes("s-kept"),
      );
    expect(kept()).not.toEqual([]);

    renderList();
    await loaded();
    await user.click(deleteButton("Final save failed"));
    await user.click(deleteButton("Final save failed"));
    await waitFor(() => expect(rowTitles()).not.toContain("Final save failed"));
    expect(await env.exists(`users/${uid}/sessions/s-kept`)).toBe(false);
    expect(kept()).toEqual([]);

    // The next sign-in.
    await env.engine.writeBackSessionJournal(uid, page);
    expect(await env.exists(`users/${uid}/sessions/s-kept`)).toBe(false);
    window.localStorage.clear();
  });
});

describe("loads that overlap", () => {
  /** Lets the held answers through and waits until the page has read them. */
  async function lateAnswer(reads: number) {
    gate.release();
    await waitFor(() => expect(gate.read).toBe(reads));
    await act(async () => {});
  }

  it("a Refresh on its way when a delete completes does not bring the record back", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    gate.hold(/:runQuery/);
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await gate.heldCount(1);
    await user.click(rowOf("Keep me").querySelectorAll("button")[2]);
    await user.click(rowOf("Keep me").querySelectorAll("button")[2]);
    await waitFor(() => expect(rowTitles()).not.toContain("Keep me"));
    // The held answer was read before the delete and still holds the record.
    await lateAnswer(gate.read + 1);
    expect(rowTitles()).not.toContain("Keep me");
    expect(rowTitles()).toHaveLength(4);
  });

  it("an older load that answers after a newer one is dropped", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    gate.hold(/:runQuery/);
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await gate.heldCount(1);
    await env.put({
      [`users/${uid}/sessions/s-later`]: {
        id: "s-later",
        title: "Written later",
        startedAt: "2099-01-01T00:00:00.000Z",
      },
    });
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await gate.heldCount(2);
    gate.release(1);
    await waitFor(() => expect(rowTitles()[0]).toBe("Written later"));
    await lateAnswer(gate.read + 1);
    expect(rowTitles()[0]).toBe("Written later");
    await env.engine.deleteSession(uid, "s-later");
  });

  it("a load for an account that has signed out is dropped", async () => {
    const user = userEvent.setup({ delay: null });
    renderList();
    await loaded();
    gate.hold(/:runQuery/);
    await user.click(screen.getByRole("button", { name: "Refresh" }));
    await gate.heldCount(1);
    const other = await env.signIn();
    await env.put({
      [`users/${other}/sessions/o1`]: { id: "o1", title: "Other account", startedAt: "2025-01-01T00:00:00.000Z" },
    });
    await gate.heldCount(2);
    gate.release(1);
    await waitFor(() => expect(rowTitles()).toEqual(["Other account"]));
    await lateAnswer(gate.read + 1);
    expect(rowTitles()).toEqual(["Other account"]);
    cleanup();
    await env.signInAgain(uid);
  });
});
