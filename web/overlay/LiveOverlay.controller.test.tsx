// The overlay over the real live-session controller and audio engine, with a
// stand-in for the microphone and Web Audio underneath the engine and the
// local cloud's API, scripted where a test needs a known text: the screen
// shows what the controller really reports, piece by piece, on real timers
// and animation frames.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { act, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { AmbientTranscriber } from "../audio";
import type { SessionConfig } from "../shell/types";
import { FakeAudioPlatform, fakeSeams } from "../test/fakeAudioPlatform";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { startSignedInCloud, type LocalCloud } from "../test/localCloud";

// Each test goes through the local cloud; a busy machine makes them slow, not wrong.
configure({ asyncUtilTimeout: 10_000 });

const CONFIG: SessionConfig = {
  type: "call",
  title: "Weekly sync",
  description: "",
  provider: "gemini",
  language: "English",
  autoAnswer: false,
  saveTranscript: false,
  selectedDocIds: [],
};

const ANSWER_END = "Written by the local cloud stand-in; no model was asked.";

let cloud: LocalCloud;
let engine: typeof import("../engine");
let LiveOverlay: typeof import("./LiveOverlay").LiveOverlay;
let native: FakeNative;
let audio: FakeAudioPlatform;

beforeAll(async () => {
  ({ cloud } = await startSignedInCloud("overlay", {}));
  // The page's modules read the cloud's settings when they load.
  engine = await import("../engine");
  ({ LiveOverlay } = await import("./LiveOverlay"));
});

afterAll(async () => {
  await cloud?.stop();
});

beforeEach(async () => {
  await cloud.admin("DELETE", "/ai/faults");
  audio = new FakeAudioPlatform();
  let size = { width: 420, height: 640 };
  native = installFakeNative({
    "plugin:window|current_monitor": () => ({
      name: "",
      position: { x: 0, y: 0 },
      size: { width: 1920, height: 1080 },
      scaleFactor: 1,
    }),
    "plugin:window|outer_size": () => size,
    "plugin:window|outer_position": () => ({ x: 430, y: 40 }),
    "plugin:window|set_size": (args) => {
      size = (args.value as { Logical: { width: number; height: number } }).Logical;
      return null;
    },
  });
});

function openOverlay() {
  // The computer has no audio of its own here: the microphone goes alone.
  // Nothing ticks (the session's elapsed seconds and periodic save, the audio
  // engine's watchdog): each tick reports the whole state, so it would show a
  // streamed piece that the controller itself never reported.
  const noTicks = { setInterval: () => 0, clearInterval: () => {} };
  const clock = {
    now: () => Date.now(),
    monotonic: () => performance.now(),
    setTimeout: (callback: () => void, ms: number) => setTimeout(callback, ms),
    ...noTicks,
  };
  const createController = () =>
    engine.createLiveSessionController(
      {
        createEngine: (transcribe) =>
          new AmbientTranscriber(transcribe, fakeSeams(audio, { platform: () => "unknown", ...noTicks })),
        storage: null,
      },
      { clock },
    );
  return render(<LiveOverlay config={CONFIG} onEnd={() => {}} createController={createController} />);
}

/** Says something the cloud hears as `text`: 0.7 s of speech, once the microphone listens. */
async function say(text: string) {
  await cloud.admin("POST", "/ai/faults", { path: "/ai/transcribe", text, times: 1 });
  await waitFor(() => expect(audio.liveContext?.processors.at(-1)?.onaudioprocess).toBeTruthy());
  act(() => {
    for (let left = 11_200; left > 0; left -= 4096) audio.deliver(new Float32Array(Math.min(4096, left)).fill(0.1));
  });
  await waitFor(() =>
    expect([...document.querySelectorAll(".overlay-line-text")].map((line) => line.textContent).join(" ")).toContain(
      text,
    ),
  );
}

const answerShown = () => document.querySelector(".answer-md")?.textContent ?? "";
const latencyShown = () => document.querySelector(".overlay-latency")?.textContent ?? "";
const pressHotkey = () => act(() => native.sendEvent("hotkey-answer", null));

describe("LiveOverlay over the real controller", () => {
  it("heard speech shows as a line; the hotkey streams the answer in growing pieces, which ends with its latency", async () => {
    openOverlay();
    await say("What is a closure?");
    // Pieces 300 ms apart: the screen is always there before the next one.
    await cloud.admin("POST", "/ai/faults", { path: "/ai/chat-stream", gapMs: 300, times: 1 });
    // Every state of the answer the screen shows, with its label.
    const seen: [string, string][] = [];
    const observer = new MutationObserver(() => {
      const state: [string, string] = [answerShown(), latencyShown()];
      const last = seen.at(-1);
      if (state[0] !== "" && (state[0] !== last?.[0] || state[1] !== last?.[1])) seen.push(state);
    });
    observer.observe(document.body, { subtree: true, childList: true, characterData: true });
    try {
      await pressHotkey();
      await waitFor(() => expect(latencyShown()).toMatch(/^\d+\.\ds$/));
    } finally {
      observer.disconnect();
    }
    expect(document.querySelector(".overlay-question")?.textContent).toBe("Question: What is a closure?");
    const final = answerShown();
    for (const line of ["Answer to: What is a closure?", "No document matched.", "Provider: gemini", ANSWER_END])
      expect(final).toContain(line);
    // The screen showed the first piece at once, while "Streaming…", and
    // ended with the whole answer and its latency.
    expect(seen.length).toBeGreaterThan(1);
    expect(seen[0][1]).toBe("Streaming…");
    expect(seen[0][0].length).toBeLessThan(final.length);
    expect(seen.slice(0, -1).map(([, label]) => label)).toEqual(seen.slice(0, -1).map(() => "Streaming…"));
    expect(seen.at(-1)).toEqual([final, latencyShown()]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("a failed answer shows the API's error; Answer then works again and clears it", async () => {
    openOverlay();
    await say("Why Rust?");
    await cloud.admin("POST", "/ai/faults", {
      path: "/ai/chat-stream",
      status: 503,
      body: { error: "model overloaded" },
      times: 1,
    });
    await pressHotkey();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("AI error (503): model overloaded");
    expect(answerShown()).toBe("");
    const answer = screen.getByRole("button", { name: "Answer" }) as HTMLButtonElement;
    await waitFor(() => expect(answer.disabled).toBe(false));
    fireEvent.click(answer);
    await waitFor(() => expect(answerShown()).toContain(ANSWER_END));
    expect(answerShown()).toContain("Answer to: Why Rust?");
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
