import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import type { SessionConfig } from "../shell/types";
import { LiveOverlay } from "./LiveOverlay";
import { getOverlayPosition, placeOverlay } from "./placement";
import { INITIAL_SNAPSHOT, type SessionController, type SessionSnapshot } from "./sessionController";

const CONFIG: SessionConfig = {
  type: "interview",
  title: "Backend role",
  description: "",
  provider: "openai",
  language: "English",
  autoAnswer: false,
  saveTranscript: true,
  selectedDocIds: [],
};

/** A stand-in for the live-session controller that records the screen's calls. */
class FakeController implements SessionController {
  snapshot: SessionSnapshot = { ...INITIAL_SNAPSHOT };
  listeners = new Set<(s: SessionSnapshot) => void>();
  calls: string[] = [];
  stopResult: Promise<void> = Promise.resolve();

  subscribe(listener: (s: SessionSnapshot) => void) {
    this.listeners.add(listener);
    listener(this.snapshot);
    return () => this.listeners.delete(listener);
  }
  /**
   * Changes the snapshot and tells every subscriber, as the controller does:
   * a change of the streamed text is a streamed piece.
   */
  push(change: Partial<SessionSnapshot>) {
    const streamedPiece = change.streaming !== undefined && change.streaming !== "";
    this.snapshot = { ...this.snapshot, streamedPiece, ...change };
    for (const listener of [...this.listeners]) listener(this.snapshot);
  }
  start = async (config: SessionConfig) => void this.calls.push(`start ${config.title}`);
  stop = () => {
    this.calls.push("stop");
    return this.stopResult;
  };
  finalizeSession = async () => void this.calls.push("finalize");
  requestAnswer = async () => void this.calls.push("answer");
  requestScreenshotAnswer = async () => void this.calls.push("screenshot");
  requestChatAnswer = async (question: string) => void this.calls.push(`chat ${question}`);
}

const MONITOR = { name: "", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };

let native: FakeNative;
let windowAt: { x: number; y: number };
let windowSize: { width: number; height: number };

beforeEach(() => {
  vi.useFakeTimers();
  windowAt = { x: 0, y: 0 };
  windowSize = { width: 420, height: 640 };
  native = installFakeNative({
    "plugin:window|current_monitor": () => MONITOR,
    "plugin:window|outer_size": () => windowSize,
    "plugin:window|outer_position": () => windowAt,
    "plugin:window|set_size": (args) => {
      windowSize = (args.value as { Logical: { width: number; height: number } }).Logical;
      return null;
    },
    "plugin:window|set_position": (args) => {
      windowAt = (args.value as { Physical: { x: number; y: number } }).Physical;
      return null;
    },
  });
});

afterEach(async () => {
  vi.useRealTimers();
  await placeOverlay("top-center").catch(() => {});
});

/** Lets pending promises and timers of the current moment run. */
const flush = () => act(() => vi.advanceTimersByTimeAsync(0));
/** Runs the next animation frame. */
const nextFrame = () => act(async () => void vi.advanceTimersToNextFrame());

async function open(controller = new FakeController(), onEnd = () => {}) {
  const view = render(<LiveOverlay config={CONFIG} onEnd={onEnd} createController={() => controller} />);
  await flush();
  await nextFrame();
  return { controller, view };
}

/** Reports a change and lets the screen draw it (a further streamed piece, once the last frame is past). */
async function push(controller: FakeController, change: Partial<SessionSnapshot>) {
  act(() => controller.push(change));
  await flush();
  await nextFrame();
  await flush();
}

const sizes = () => native.callsOf("plugin:window|set_size").map((a) => a.value);
const button = (name: string) => screen.getByRole("button", { name }) as HTMLButtonElement;
const hotkey = async () => {
  act(() => native.sendEvent("hotkey-answer", null));
  await flush();
};

describe("LiveOverlay opening and going away", () => {
  it("starts its controller, sizes the window and places it at the top centre, and listens for the answer hotkey", async () => {
    const { controller } = await open();
    expect(controller.calls).toEqual(["start Backend role"]);
    expect(sizes()).toEqual([{ Logical: { width: 1060, height: 620 } }]);
    expect(windowAt).toEqual({ x: 430, y: 40 });
    expect(getOverlayPosition()).toBe("top-center");
    expect(native.callsOf("plugin:event|listen").map((a) => a.event)).toEqual(["hotkey-answer"]);
    expect(document.querySelector('[data-screen="live-overlay"]')).not.toBeNull();
  });

  it("End session waits for the stop, starts the minutes, hands back, and the small window stays inside the monitor", async () => {
    let stopped!: () => void;
    const controller = new FakeController();
    controller.stopResult = new Promise((resolve) => (stopped = resolve));
    const onEnd = vi.fn();
    const { view } = await open(controller, onEnd);
    await act(() => placeOverlay("bottom-right"));
    expect(windowAt).toEqual({ x: 846, y: 446 });

    fireEvent.click(button("Menu"));
    fireEvent.click(screen.getByRole("menuitem", { name: "End session" }));
    await flush();
    expect(controller.calls.slice(1)).toEqual(["stop"]);
    expect(onEnd).not.toHaveBeenCalled();
    stopped();
    await flush();
    expect(controller.calls.slice(1)).toEqual(["stop", "finalize"]);
    expect(onEnd).toHaveBeenCalledTimes(1);

    view.unmount();
    await flush();
    expect(controller.listeners.size).toBe(0);
    expect(controller.calls.slice(1)).toEqual(["stop", "finalize", "stop"]);
    expect(sizes().at(-1)).toEqual({ Logical: { width: 420, height: 640 } });
    expect(windowAt).toEqual({ x: 846, y: 440 });
  });

  it("going away without End session (the account signed out) stops without minutes, drops the hotkey, restores the small window", async () => {
    const { controller, view } = await open();
    view.unmount();
    await flush();
    expect(controller.calls.slice(1)).toEqual(["stop"]);
    expect(controller.listeners.size).toBe(0);
    expect(native.callsOf("plugin:event|unlisten")).toHaveLength(1);
    expect(sizes().at(-1)).toEqual({ Logical: { width: 420, height: 640 } });
    act(() => controller.push({ transcript: "What is a closure?" }));
    await hotkey();
    expect(controller.calls).not.toContain("answer");
  });

  it("End session hands back even when the controller's stop fails", async () => {
    const controller = new FakeController();
    controller.stopResult = Promise.reject(new Error("microphone gone"));
    controller.stopResult.catch(() => {});
    const onEnd = vi.fn();
    await open(controller, onEnd);
    fireEvent.click(button("Menu"));
    fireEvent.click(screen.getByRole("menuitem", { name: "End session" }));
    await flush();
    expect(controller.calls.slice(1)).toEqual(["stop", "finalize"]);
    expect(onEnd).toHaveBeenCalledTimes(1);
  });

  it("a hotkey listener whose registration completes after the overlay went is removed, and never answers", async () => {
    let registered!: (id: unknown) => void;
    native.handlers["plugin:event|listen"] = (args) =>
      new Promise((resolve) => (registered = () => resolve(args.handler)));
    const controller = new FakeController();
    const view = render(<LiveOverlay config={CONFIG} onEnd={() => {}} createController={() => controller} />);
    await flush();
    controller.push({ transcript: "What is a closure?" });
    view.unmount();
    registered(undefined);
    await flush();
    expect(native.callsOf("plugin:event|unlisten")).toHaveLength(1);
    await hotkey();
    expect(controller.calls).not.toContain("answer");
  });
});

describe("LiveOverlay answers", () => {
  it("the hotkey answers from the latest snapshot; not while answering nor with a blank transcript", async () => {
    const { controller } = await open();
    await hotkey();
    act(() => controller.push({ transcript: "   " }));
    await hotkey();
    // No frame has run: the handler still sees what the controller reported last.
    act(() => controller.push({ transcript: "Hello. What is a closure? I use it daily." }));
    await hotkey();
    expect(controller.calls.filter((c) => c === "answer")).toHaveLength(1);
    act(() =>
      controller.push({ answering: true, question: "What is a closure? I use it daily.", streaming: "A closure" }),
    );
    await hotkey();
    expect(controller.calls.filter((c) => c === "answer")).toHaveLength(1);
    await nextFrame();
    expect(document.querySelector(".overlay-question")?.textContent).toBe(
      "Question: What is a closure? I use it daily.",
    );
  });

  it("Answer and Screenshot go by what the controller reported last, not by a screen a frame behind", async () => {
    const { controller } = await open();
    await push(controller, { transcript: "What is a closure?" });
    await hotkey();
    // The answer starts streaming and a new question arrives before the screen follows.
    act(() =>
      controller.push({
        answering: true,
        question: "What is a closure?",
        streaming: "A closure",
        transcript: "What is a closure? And a monad?",
      }),
    );
    expect(button("Answer").disabled).toBe(false);
    expect(button("Screenshot").disabled).toBe(false);
    fireEvent.click(button("Answer"));
    fireEvent.click(button("Screenshot"));
    await nextFrame();
    expect(controller.calls.filter((c) => c === "answer" || c === "screenshot")).toEqual(["answer"]);
    expect(document.querySelector(".overlay-question")?.textContent).toBe("Question: What is a closure?");
  });

  it("after Clear, Answer is disabled until new speech, yet the hotkey still answers", async () => {
    const { controller } = await open();
    await push(controller, { transcript: "Tell me about yourself." });
    expect(button("Answer").disabled).toBe(false);
    fireEvent.click(screen.getAllByRole("button", { name: /^Clear/ })[0]);
    expect(button("Answer").disabled).toBe(true);
    expect(screen.getByText("Listening…")).toBeTruthy();
    await hotkey();
    expect(controller.calls).toContain("answer");
    await push(controller, { transcript: "Tell me about yourself. And your last job?" });
    expect(button("Answer").disabled).toBe(false);
    expect(screen.getByText("And your last job?")).toBeTruthy();
  });

  it("a screenshot answer shows its question; Screenshot and Answer wait while answering", async () => {
    const { controller } = await open();
    await push(controller, { transcript: "Look at this." });
    fireEvent.click(button("Screenshot"));
    expect(controller.calls).toContain("screenshot");
    await push(controller, {
      answering: true,
      question: "What's on my screen (screenshot)",
      streaming: "Screenshot received",
    });
    expect(button("Screenshot").disabled).toBe(true);
    expect(button("Answer").disabled).toBe(true);
    expect(screen.getByText("What's on my screen (screenshot)")).toBeTruthy();
    expect(screen.getByText("Streaming…")).toBeTruthy();
    await push(controller, { answering: false, streaming: "", answer: "Screenshot received", latencyMs: 1_234 });
    expect(screen.getByText("1.2s")).toBeTruthy();
  });

  it("Copy writes the answer's Markdown, shows Copied for 1,200 ms; a failed write changes nothing", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { controller } = await open();
    await push(controller, { answer: "**Yes.**\n\n- one" });
    fireEvent.click(button("Copy"));
    await flush();
    expect(writeText).toHaveBeenCalledWith("**Yes.**\n\n- one");
    expect(button("Copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1_199));
    expect(button("Copied")).toBeTruthy();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(button("Copy")).toBeTruthy();

    writeText.mockRejectedValue(new Error("denied"));
    fireEvent.click(button("Copy"));
    await flush();
    expect(button("Copy")).toBeTruthy();
  });

  it("Clear answer while streaming hides the text only until the next piece arrives", async () => {
    const { controller } = await open();
    await push(controller, { answering: true, streaming: "First words" });
    fireEvent.click(screen.getAllByRole("button", { name: "Clear" }).at(-1)!);
    expect(screen.queryByText("First words")).toBeNull();
    expect(screen.getByText(/Tap Answer for a direct reply/)).toBeTruthy();
    await push(controller, { streaming: "First words and more" });
    expect(screen.getByText("First words and more")).toBeTruthy();
  });

  it("streamed pieces re-render at most once a frame: the first at once, those after it once that frame has passed", async () => {
    const { controller } = await open();
    await nextFrame();
    const renders = vi.fn();
    const observer = new MutationObserver(renders);
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    // Pieces reported by one piece of code are drawn together, right after it.
    act(() => {
      for (let i = 1; i <= 5; i += 1) controller.push({ answering: true, streaming: `piece ${i}` });
    });
    await flush();
    expect(screen.getByText("piece 5")).toBeTruthy();
    await flush();
    const drawn = renders.mock.calls.length;
    // Until the frame that paints it has passed, later pieces wait; then the
    // last of them is drawn.
    for (let i = 6; i <= 50; i += 1) {
      act(() => controller.push({ streaming: `piece ${i}` }));
      await flush();
    }
    expect(renders.mock.calls.length).toBe(drawn);
    expect(screen.getByText("piece 5")).toBeTruthy();
    await nextFrame();
    // Once that frame is costed, the held pieces get their turn (drawing
    // takes no fake time here: the frame's cost is the 1 ms until a task,
    // after which they wait 19 times that, drawing's 5 % share of the time).
    const costed = 20;
    await act(() => vi.advanceTimersByTimeAsync(costed));
    expect(screen.getByText("piece 50")).toBeTruthy();
    const afterOneFrame = renders.mock.calls.length;
    await nextFrame();
    expect(renders.mock.calls.length).toBe(afterOneFrame);
    // Once that frame is costed and its share has passed, the next piece is
    // drawn at once again.
    await act(() => vi.advanceTimersByTimeAsync(costed));
    act(() => controller.push({ streaming: "piece 51" }));
    await flush();
    expect(screen.getByText("piece 51")).toBeTruthy();
    observer.disconnect();
  });

  it("error texts from outside show as text, never as markup", async () => {
    const { controller } = await open();
    await push(controller, { error: '<img src=x onerror="alert(1)"> failed' });
    expect(screen.getByRole("alert").textContent).toBe('<img src=x onerror="alert(1)"> failed');
    expect(document.querySelector(".overlay img")).toBeNull();
  });
});

describe("LiveOverlay chat", () => {
  async function openChat() {
    const opened = await open();
    fireEvent.click(button("Chat"));
    const input = screen.getByPlaceholderText("Type your question…") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    return { ...opened, input };
  }

  it("Enter sends the trimmed question, clears the input and keeps the row open; not while composing", async () => {
    const { controller, input } = await openChat();
    fireEvent.change(input, { target: { value: "  你好吗 " } });
    fireEvent.keyDown(input, { key: "Enter", isComposing: true });
    fireEvent.keyDown(input, { key: "Enter", keyCode: 229 });
    expect(controller.calls.filter((c) => c.startsWith("chat"))).toEqual([]);
    expect(input.value).toBe("  你好吗 ");
    fireEvent.keyDown(input, { key: "Enter" });
    expect(controller.calls).toContain("chat 你好吗");
    expect(input.value).toBe("");
    expect(screen.getByPlaceholderText("Type your question…")).toBeTruthy();
  });

  it("blank text or a running answer sends nothing; Escape closes the row and keeps the text", async () => {
    const { controller, input } = await openChat();
    expect(button("Send").disabled).toBe(true);
    fireEvent.change(input, { target: { value: "   " } });
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.change(input, { target: { value: "Why?" } });
    act(() => controller.push({ answering: true }));
    fireEvent.keyDown(input, { key: "Enter" });
    expect(controller.calls.filter((c) => c.startsWith("chat"))).toEqual([]);
    fireEvent.keyDown(input, { key: "Escape" });
    expect(screen.queryByPlaceholderText("Type your question…")).toBeNull();
    fireEvent.click(button("Chat"));
    expect((screen.getByPlaceholderText("Type your question…") as HTMLInputElement).value).toBe("Why?");
  });
});

describe("LiveOverlay window size and menus", () => {
  it("asks for the size of each mode, compact growing with the chat row and the error line", async () => {
    const { controller } = await open();
    const step = async (change: () => void) => {
      act(change);
      await nextFrame();
      await flush();
      return sizes().at(-1);
    };
    expect(await step(() => fireEvent.click(button("Resize")))).toEqual({ Logical: { width: 1280, height: 760 } });
    expect(await step(() => fireEvent.click(button("Compact mode")))).toEqual({ Logical: { width: 640, height: 88 } });
    expect(screen.queryByText("Listening…")).toBeNull();
    expect(button("Resize").disabled).toBe(true);
    expect(await step(() => fireEvent.click(button("Chat")))).toEqual({ Logical: { width: 640, height: 150 } });
    expect(await step(() => controller.push({ error: "Transcription failed." }))).toEqual({
      Logical: { width: 640, height: 190 },
    });
    expect(await step(() => fireEvent.click(button("Chat")))).toEqual({ Logical: { width: 640, height: 128 } });
    expect(await step(() => controller.push({ error: null }))).toEqual({ Logical: { width: 640, height: 88 } });
    expect(await step(() => fireEvent.click(button("Compact mode")))).toEqual({
      Logical: { width: 1280, height: 760 },
    });
    // Every size is followed by a placement at the remembered place.
    expect(windowAt).toEqual({ x: 320, y: 40 });
  });

  it("only Compact mode shows itself as switched on, not Resize nor Menu", async () => {
    await open();
    fireEvent.click(button("Resize"));
    fireEvent.click(button("Menu"));
    expect(button("Resize").className).not.toMatch(/active/);
    expect(button("Menu").className).not.toMatch(/active/);
    expect(button("Resize").getAttribute("aria-pressed")).toBeNull();
    fireEvent.click(button("Compact mode"));
    expect(button("Compact mode").className).toMatch(/active/);
  });

  describe("a pop-up in compact mode gets room, and the bar stays where it is", () => {
    const settle = async () => {
      await nextFrame();
      await flush();
    };
    const compactWithPopups = async () => {
      await open();
      fireEvent.click(button("Compact mode"));
      await settle();
      return sizes().length;
    };

    it("at the top, the window grows below the bar while either menu is open", async () => {
      const before = await compactWithPopups();
      fireEvent.click(button("Menu"));
      await settle();
      expect(sizes().at(-1)).toEqual({ Logical: { width: 640, height: 258 } });
      expect(windowAt.y).toBe(40);
      fireEvent.mouseDown(document.body);
      await settle();
      expect(sizes().at(-1)).toEqual({ Logical: { width: 640, height: 88 } });

      fireEvent.click(button("Move overlay"));
      await settle();
      expect(sizes().at(-1)).toEqual({ Logical: { width: 640, height: 258 } });
      expect(document.querySelector(".overlay")!.classList.contains("popup-above")).toBe(false);
      fireEvent.click(screen.getByRole("menuitem", { name: "Top left" }));
      await settle();
      expect(sizes().at(-1)).toEqual({ Logical: { width: 640, height: 88 } });
      expect(windowAt).toEqual({ x: 14, y: 40 });
      expect(sizes()).toHaveLength(before + 4);
    });

    it("at the bottom, the room lies above the bar and the menu opens upwards", async () => {
      await compactWithPopups();
      await act(() => placeOverlay("bottom-center"));
      fireEvent.click(button("Menu"));
      await settle();
      expect(windowAt.y).toBe(808);
      const overlay = document.querySelector<HTMLElement>(".overlay")!;
      expect(overlay.classList.contains("popup-above")).toBe(true);
      expect(overlay.style.paddingTop).toBe("174px");
      fireEvent.click(button("Menu"));
      await settle();
      expect(windowAt.y).toBe(978);
      expect(overlay.classList.contains("popup-above")).toBe(false);
    });

    it("a bar dragged elsewhere stays put: the room goes below it, or above it near the bottom, and comes back exactly", async () => {
      await compactWithPopups();
      windowAt = { x: 300, y: 500 }; // dragged by the user
      fireEvent.click(button("Menu"));
      await settle();
      expect([windowAt, sizes().at(-1)]).toEqual([{ x: 300, y: 500 }, { Logical: { width: 640, height: 258 } }]);
      fireEvent.mouseDown(document.body);
      await settle();
      expect([windowAt, sizes().at(-1)]).toEqual([{ x: 300, y: 500 }, { Logical: { width: 640, height: 88 } }]);

      windowAt = { x: 700, y: 1000 }; // near the bottom: no room below
      fireEvent.click(button("Move overlay"));
      await settle();
      expect([windowAt, sizes().at(-1)]).toEqual([{ x: 700, y: 830 }, { Logical: { width: 640, height: 258 } }]);
      expect(document.querySelector<HTMLElement>(".overlay")!.style.paddingTop).toBe("174px");
      fireEvent.click(button("Move overlay"));
      await settle();
      expect([windowAt, sizes().at(-1)]).toEqual([{ x: 700, y: 1000 }, { Logical: { width: 640, height: 88 } }]);
      expect(document.querySelector<HTMLElement>(".overlay")!.style.paddingTop).toBe("");
    });

    it("outside compact mode a pop-up changes no size", async () => {
      await open();
      fireEvent.click(button("Menu"));
      fireEvent.click(button("Move overlay"));
      await settle();
      expect(sizes()).toEqual([{ Logical: { width: 1060, height: 620 } }]);
    });
  });

  it("the session menu closes on a press outside it, and after Hide overlay, which hides the window", async () => {
    await open();
    fireEvent.click(button("Menu"));
    expect(screen.getByText("Reopen from the Quorix icon in the menu bar")).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("Reopen from the Quorix icon in the menu bar"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("Listening…"));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(button("Menu"));
    fireEvent.click(screen.getByRole("menuitem", { name: /Hide overlay/ }));
    expect(screen.queryByRole("menu")).toBeNull();
    await flush();
    expect(native.callsOf("plugin:window|hide")).toHaveLength(1);
  });

  it("Auto Answer flips its own label only", async () => {
    const { controller } = await open();
    fireEvent.click(button("• Auto Answer Off"));
    expect(button("• Auto Answer On")).toBeTruthy();
    expect(controller.calls).toEqual(["start Backend role"]);
  });
});

describe("LiveOverlay transcript", () => {
  it("shows lines with their times, joins words within 5 s, and a caret while listening", async () => {
    vi.setSystemTime(new Date(2025, 0, 1, 9, 5));
    const { controller } = await open();
    expect(document.querySelector(".caret")).toBeNull();
    await push(controller, { listening: true });
    expect(document.querySelector(".overlay-listening .caret")).not.toBeNull();
    await push(controller, { transcript: "Good morning" });
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    await push(controller, { transcript: "Good morning everyone" });
    await act(() => vi.advanceTimersByTimeAsync(6_000));
    await push(controller, { transcript: "Good morning everyone. Shall we start?" });
    const lines = [...document.querySelectorAll(".overlay-line-text")].map((l) => l.textContent);
    expect(lines).toEqual(["Good morning everyone", ". Shall we start?"]);
    expect(document.querySelectorAll(".overlay-line .caret")).toHaveLength(1);
    expect([...document.querySelectorAll(".overlay-line")].at(-1)?.querySelector(".caret")).not.toBeNull();
    expect(document.querySelector(".overlay-line-time")?.textContent).toMatch(/9:05/);
  });
});
