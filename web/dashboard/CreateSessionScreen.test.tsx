// The create-session screen against the local cloud (account and knowledge
// documents through the real SDK), with the desktop shell's commands
// answered by a stand-in.
import { act, configure, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterAll, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { SessionConfig } from "../shell/types";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { startDashboardCloud, type DashboardCloud } from "../test/dashboardCloud";

// Each test goes through the local cloud; a busy machine makes them slow, not wrong.
vi.setConfig({ testTimeout: 30_000 });
configure({ asyncUtilTimeout: 10_000 });

let env: DashboardCloud;
let uid: string;
let native: FakeNative;

const DOCS = [
  { id: "doc-old", title: "Old notes", createdAt: "2024-01-01T00:00:00.000Z", chunkCount: 3 },
  { id: "doc-new", title: "Kubernetes notes", createdAt: "2025-03-01T00:00:00.000Z", chunkCount: 12 },
  { id: "doc-mid", title: "STAR stories", createdAt: "2025-01-01T00:00:00.000Z", chunkCount: 1 },
];

beforeAll(async () => {
  env = await startDashboardCloud();
  uid = await env.signIn({ displayName: "  Ada Lovelace  ", docs: DOCS });
});

afterAll(async () => {
  await env?.stop();
});

beforeEach(() => {
  native = installFakeNative();
});

function renderScreen() {
  const onCreate = vi.fn<(config: SessionConfig) => void>();
  const { AuthProvider } = env.auth;
  const { CreateSessionScreen } = env.dashboard;
  render(
    <AuthProvider>
      <CreateSessionScreen onCreate={onCreate} />
    </AuthProvider>,
  );
  return onCreate;
}

const pressed = (name: string) => screen.getByRole("button", { name }).getAttribute("aria-pressed");
const pickerRows = () => [...document.querySelectorAll(".picker-row")].map((row) => row.textContent);
const macCommands = () => native.calls.filter((c) => c.cmd.includes("mac_audio")).map((c) => c.cmd);
/** The listings of the account's knowledge documents that reached the local cloud so far. */
async function documentListings(): Promise<number> {
  const { requests } = await env.cloud.admin<{ requests: { collection?: string }[] }>(
    "GET",
    "/requests?surface=firestore",
  );
  return requests.filter((r) => r.collection === `users/${uid}/docs`).length;
}

describe("the form", () => {
  it("starts from the defaults and hands them over as they are", async () => {
    const user = userEvent.setup({ delay: null });
    const onCreate = renderScreen();
    expect(screen.getByRole("tab", { name: "Create" }).getAttribute("aria-selected")).toBe("true");
    expect(pressed("Interview")).toBe("true");
    expect(pressed("OpenAI")).toBe("true");
    expect(pressed("Gemini")).toBe("false");
    expect(document.querySelector(".language-select-button")!.textContent).toBe("English");
    expect(screen.getByRole("checkbox", { name: /Auto Answer/ })).toHaveProperty("checked", false);
    expect(screen.getByRole("checkbox", { name: /Save Transcript/ })).toHaveProperty("checked", true);
    expect(screen.getByPlaceholderText("Feature request discussion…")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(onCreate.mock.calls).toEqual([
      [
        {
          type: "interview",
          title: "",
          description: "",
          provider: "openai",
          language: "English",
          autoAnswer: false,
          saveTranscript: true,
          selectedDocIds: [],
        },
      ],
    ]);
    // Not on macOS: no permission block and no permission command.
    expect(screen.queryByText("Allow Mac audio (required)")).toBeNull();
    expect(macCommands()).toEqual([]);
  });

  it("hands over what was entered, untrimmed, with the documents in the order they were ticked", async () => {
    const user = userEvent.setup({ delay: null });
    const onCreate = renderScreen();
    await user.click(screen.getByRole("button", { name: "Regular Call" }));
    expect(pressed("Interview")).toBe("false");
    await user.type(screen.getByRole("textbox", { name: "Call Title (Optional)" }), "  Q3 review ");
    await user.type(screen.getByRole("textbox", { name: "Description (Optional)" }), "Targets\nand partners");
    await user.click(screen.getByRole("button", { name: "Add Documents" }));
    await waitFor(() => expect(pickerRows()).toHaveLength(3));
    expect(pickerRows()).toEqual([
      "Kubernetes notes12 chunks indexed",
      "STAR stories1 chunks indexed",
      "Old notes3 chunks indexed",
    ]);
    await user.click(screen.getByRole("checkbox", { name: /STAR stories/ }));
    await user.click(screen.getByRole("checkbox", { name: /Old notes/ }));
    await user.click(screen.getByRole("checkbox", { name: /Kubernetes notes/ }));
    await user.click(screen.getByRole("checkbox", { name: /STAR stories/ }));
    await user.click(screen.getByRole("checkbox", { name: /STAR stories/ }));
    expect(screen.getByRole("button", { name: "3 docs selected" })).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Gemini" }));
    await user.click(document.querySelector<HTMLElement>(".language-select-button")!);
    await user.click(screen.getByRole("option", { name: /Deutsch \(German\)/ }));
    expect(screen.queryByRole("listbox")).toBeNull();
    await user.click(screen.getByText("Auto Answer"));
    await user.click(screen.getByText("Save Transcript"));
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(onCreate).toHaveBeenCalledWith({
      type: "call",
      title: "  Q3 review ",
      description: "Targets\nand partners",
      provider: "gemini",
      language: "German",
      autoAnswer: true,
      saveTranscript: false,
      selectedDocIds: ["doc-old", "doc-new", "doc-mid"],
    });
  });

  it("reads the documents once while shown; values and ticks survive closing the picker and visiting Call Sessions", async () => {
    const user = userEvent.setup({ delay: null });
    const listedBefore = await documentListings();
    const onCreate = renderScreen();
    await user.type(screen.getByRole("textbox", { name: "Call Title (Optional)" }), "Kept");
    await user.click(screen.getByRole("button", { name: "Add Documents" }));
    await waitFor(() => expect(pickerRows()).toHaveLength(3));
    await user.click(screen.getByRole("checkbox", { name: /Old notes/ }));
    await user.click(screen.getByRole("button", { name: "1 docs selected" }));
    expect(document.querySelector(".document-picker")).toBeNull();
    await env.put({
      [`users/${uid}/docs/doc-late`]: { title: "Uploaded meanwhile", createdAt: "2099-01-01T00:00:00.000Z" },
    });
    await user.click(screen.getByRole("button", { name: "1 docs selected" }));
    expect(pickerRows()).toHaveLength(3);
    expect(screen.getByRole("checkbox", { name: /Old notes/ })).toHaveProperty("checked", true);

    await user.click(screen.getByRole("tab", { name: "Call Sessions" }));
    expect(document.querySelector("[data-screen=session-list]")).not.toBeNull();
    expect(screen.queryByRole("button", { name: "Create Session" })).toBeNull();
    // The sessions were listed after the picker opened again: a second read
    // of the documents, had there been one, reached the cloud before them.
    await screen.findByText("No sessions yet");
    await user.click(screen.getByRole("tab", { name: "Create" }));
    expect(screen.getByRole("textbox", { name: "Call Title (Optional)" })).toHaveProperty("value", "Kept");
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(onCreate.mock.calls[0][0].selectedDocIds).toEqual(["doc-old"]);
    expect((await documentListings()) - listedBefore).toBe(1);
    // The late document was there to be read: the picker did not read again.
    expect(await env.exists(`users/${uid}/docs/doc-late`)).toBe(true);
  });

  it("a language outside the twelve shows as English", () => {
    const { LanguageSelect } = env.dashboard;
    render(<LanguageSelect value="Klingon" onChange={() => {}} />);
    expect(document.querySelector(".language-select-button")!.textContent).toBe("English");
  });
});

describe("the title bar", () => {
  it("shows the trimmed display name on the sign-out button, which signs out", async () => {
    const user = userEvent.setup({ delay: null });
    renderScreen();
    const button = await screen.findByTitle("Sign out");
    await waitFor(() => expect(button.textContent).toBe("Ada Lovelace"));
    // The name is what a screen reader reads; the title only describes it.
    expect(button.hasAttribute("aria-label")).toBe(false);
    expect(screen.getByRole("button", { name: "Ada Lovelace", description: "Sign out" })).toBe(button);
    await user.click(button);
    await waitFor(() => expect(env.shellCloud.currentAccount()).toBeNull());
    await env.signInAgain(uid);
  });
});

describe("macOS audio permission", () => {
  beforeEach(() => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
  });

  const block = () => document.querySelector(".mac-permission");
  const NOTE =
    "Turns on Screen & System Audio Recording so Quorix AI can hear Zoom / Meet / this Mac — then appear under Privacy. Use + if the app is missing.";

  it("shows the block while the first check runs, hides it when granted, and checks again on focus", async () => {
    let answer!: (value: unknown) => void;
    native.handlers.check_mac_audio_permission = () => new Promise((resolve) => (answer = resolve));
    renderScreen();
    expect(block()!.textContent).toContain(NOTE);
    await act(async () => answer({ granted: true }));
    expect(block()).toBeNull();
    native.handlers.check_mac_audio_permission = () => ({ granted: false });
    await act(async () => window.dispatchEvent(new Event("focus")));
    await waitFor(() => expect(block()).not.toBeNull());
    expect(native.callsOf("check_mac_audio_permission")).toHaveLength(2);
  });

  it("a request that is refused shows the returned message; a granted one hides the block", async () => {
    const user = userEvent.setup({ delay: null });
    native.handlers.check_mac_audio_permission = () => {
      throw "not available";
    };
    native.handlers.ensure_mac_audio_permission = () => ({ granted: false, message: "Turn Quorix AI on in Privacy." });
    const onCreate = renderScreen();
    await user.click(await screen.findByRole("button", { name: "Allow Mac audio (required)" }));
    await screen.findByText("Turn Quorix AI on in Privacy.");
    expect(native.callsOf("ensure_mac_audio_permission")).toEqual([{ openSettings: true }]);
    expect(native.callsOf("open_mac_audio_settings")).toEqual([]);
    // Creating is never blocked.
    await user.click(screen.getByRole("button", { name: "Create Session" }));
    expect(onCreate).toHaveBeenCalledOnce();
    native.handlers.ensure_mac_audio_permission = () => ({ granted: true });
    await user.click(screen.getByRole("button", { name: "Allow Mac audio (required)" }));
    await waitFor(() => expect(block()).toBeNull());
  });

  it("a failed request shows the fallback text and opens the settings; the button waits meanwhile", async () => {
    const user = userEvent.setup({ delay: null });
    native.handlers.check_mac_audio_permission = () => ({ granted: false });
    let fail!: (error: unknown) => void;
    native.handlers.ensure_mac_audio_permission = () => new Promise((_, reject) => (fail = reject));
    native.handlers.open_mac_audio_settings = () => {
      throw "cannot open";
    };
    renderScreen();
    await user.click(await screen.findByRole("button", { name: "Allow Mac audio (required)" }));
    const waiting = screen.getByRole("button", { name: "Requesting…" });
    expect(waiting).toHaveProperty("disabled", true);
    await act(async () => fail("denied"));
    await screen.findByText("Could not request Mac audio permission.");
    expect(within(block() as HTMLElement).getByRole("button")).toHaveProperty("disabled", false);
    expect(native.callsOf("open_mac_audio_settings")).toEqual([{}]);
  });
});
