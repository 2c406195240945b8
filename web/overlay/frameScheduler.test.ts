// When the overlay draws: at most once per animation frame, the first change
// at once, and further pieces of a streaming answer as often as drawing stays
// within its share of the time. Fake timers run the frames; draws take the time the
// test gives them.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FrameScheduler, SnapshotFrames, type StreamedSnapshot } from "./frameScheduler";

// Drawing may take 5 % of the time: a piece waits 19 times the cost of the
// last frame that painted one.

let extra: number;
let draws: number;
let due: boolean[];
let drawMs: number;
let scheduler: FrameScheduler;

beforeEach(() => {
  vi.useFakeTimers();
  extra = 0;
  draws = 0;
  due = [];
  drawMs = 0;
  // The clock runs with the fake timers; a draw takes `drawMs` of it.
  scheduler = new FrameScheduler(
    (streamDue) => {
      draws += 1;
      due.push(streamDue);
      extra += drawMs;
    },
    { now: () => performance.now() + extra },
  );
});

afterEach(() => {
  scheduler.dispose();
  vi.useRealTimers();
});

const microtasks = () => vi.advanceTimersByTimeAsync(0);
const nextFrame = async () => {
  vi.advanceTimersToNextFrame();
  await microtasks();
};

describe("drawing", () => {
  it("draws the first change at once and the changes after it with the next frame, once", async () => {
    scheduler.request();
    scheduler.request();
    expect(draws).toBe(0);
    await microtasks();
    expect(draws).toBe(1);
    for (let i = 0; i < 5; i += 1) scheduler.request();
    await microtasks();
    expect(draws).toBe(1);
    await nextFrame();
    expect(draws).toBe(2);
    await nextFrame();
    expect(draws).toBe(2);
    // A frame without changes has passed: the next change is drawn at once.
    await nextFrame();
    scheduler.request();
    await microtasks();
    expect(draws).toBe(3);
  });

  it("holds further streamed pieces until drawing has taken its share of the time; other changes go at once", async () => {
    drawMs = 4;
    scheduler.request(true);
    await microtasks();
    expect(draws).toBe(1);
    vi.advanceTimersToNextFrame();
    // The frame's own style, layout and paint: 6 ms, then 1 ms until a task can run.
    extra += 6;
    await vi.advanceTimersByTimeAsync(1);
    // 4 + 6 + 1 ms drawing: the next piece comes 19 times that, 209 ms, later.
    scheduler.request(true);
    await vi.advanceTimersByTimeAsync(204);
    expect(draws).toBe(1);
    await vi.advanceTimersByTimeAsync(10);
    expect(draws).toBe(2);

    await nextFrame();
    await vi.advanceTimersByTimeAsync(1);
    scheduler.request(true);
    await vi.advanceTimersByTimeAsync(20);
    expect(draws).toBe(2);
    // Any other change does not wait.
    scheduler.request();
    await microtasks();
    expect(draws).toBe(3);
  });

  it("a draw for another change while a piece waits leaves the piece for its own time", async () => {
    drawMs = 4;
    scheduler.request(true);
    await microtasks();
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(1);
    // The next piece waits 19 times 5 ms, 95 ms; the level changes meanwhile.
    scheduler.request(true);
    await vi.advanceTimersByTimeAsync(10);
    scheduler.request();
    await microtasks();
    expect(due).toEqual([true, false]);
    // The piece is drawn when its time comes, not before.
    await vi.advanceTimersByTimeAsync(80);
    expect(due).toEqual([true, false]);
    await vi.advanceTimersByTimeAsync(10);
    expect(due).toEqual([true, false, true]);
  });

  it("draws nothing more once disposed", async () => {
    scheduler.request();
    scheduler.dispose();
    await microtasks();
    await nextFrame();
    expect(draws).toBe(0);
  });
});

describe("snapshots", () => {
  it("a piece after another waits, a draw meanwhile shows the answer as last drawn, the next answer's first piece does not wait", async () => {
    drawMs = 4;
    const drawn: string[] = [];
    const frames = new SnapshotFrames<StreamedSnapshot & { level: number }>(
      (snapshot) => {
        drawn.push(`${snapshot.streaming}|${snapshot.level}`);
        extra += drawMs;
      },
      { now: () => performance.now() + extra },
    );
    frames.report({ streaming: "A", streamedPiece: true, level: 0 });
    await microtasks();
    vi.advanceTimersToNextFrame();
    await vi.advanceTimersByTimeAsync(1);
    frames.report({ streaming: "A b", streamedPiece: true, level: 0 });
    await vi.advanceTimersByTimeAsync(10);
    frames.report({ streaming: "A b", streamedPiece: false, level: 1 });
    await microtasks();
    expect(drawn).toEqual(["A|0", "A|1"]);
    await vi.advanceTimersByTimeAsync(115);
    expect(drawn.at(-1)).toBe("A b|1");

    frames.report({ streaming: "", streamedPiece: false, level: 1 });
    await nextFrame();
    const before = drawn.length;
    frames.report({ streaming: "X", streamedPiece: true, level: 1 });
    await nextFrame();
    expect(drawn.slice(before)).toEqual(["X|1"]);
    frames.dispose();
  });
});
