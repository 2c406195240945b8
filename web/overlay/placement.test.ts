import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { deferred } from "../test/deferred";
import type { Monitor } from "../bridge";
import {
  OVERLAY_POSITIONS,
  enqueueWindowTask,
  formatElapsed,
  getOverlayPosition,
  keepInsideMonitor,
  placeOverlay,
  positionFor,
  sizeWithin,
  type OverlayPosition,
} from "./placement";
import { OVERLAY_EXPANDED_SIZE, OVERLAY_NORMAL_SIZE, SMALL_WINDOW_SIZE, type LogicalSize } from "./windowSize";

describe("formatElapsed", () => {
  it.each([
    [0, "0:00"],
    [59, "0:59"],
    [65, "1:05"],
    [600, "10:00"],
    [3_600, "60:00"],
    [7_325, "122:05"],
  ])("%i s reads %s", (seconds, text) => {
    expect(formatElapsed(seconds)).toBe(text);
  });
});

const monitor = (x: number, y: number, width: number, height: number, scaleFactor: number): Monitor => ({
  name: "M",
  position: { x, y },
  size: { width, height },
  scaleFactor,
});

describe("positionFor", () => {
  // A 1920 x 1080 (logical) monitor at each scale, placed left of and above
  // the main one, with a 1060 x 620 (logical) window.
  const cells = (scale: number) => {
    const W = Math.round(1920 * scale);
    const H = Math.round(1080 * scale);
    const w = Math.round(1060 * scale);
    const h = Math.round(620 * scale);
    const m = Math.round(14 * scale + 1e-9);
    const top = Math.round(40 * scale);
    const x0 = -W;
    const y0 = -300;
    const centre = x0 + Math.round((W - w) / 2);
    return {
      m: monitor(x0, y0, W, H, scale),
      window: { width: w, height: h },
      expected: {
        "top-left": { x: x0 + m, y: y0 + top },
        "top-center": { x: centre, y: y0 + top },
        "top-right": { x: x0 + W - w - m, y: y0 + top },
        "bottom-left": { x: x0 + m, y: y0 + H - h - m },
        "bottom-center": { x: centre, y: y0 + H - h - m },
        "bottom-right": { x: x0 + W - w - m, y: y0 + H - h - m },
      } as Record<OverlayPosition, { x: number; y: number }>,
    };
  };

  it.each([
    [1, 14, 40],
    [1.25, 18, 50],
    [1.5, 21, 60],
    [1.75, 25, 70],
    [2, 28, 80],
  ])("at scale %f the margins are %i and %i px, measured from the monitor's own origin", (scale, margin, top) => {
    const { m, window, expected } = cells(scale);
    for (const position of OVERLAY_POSITIONS)
      expect(positionFor(position, m, window), position).toEqual(expected[position]);
    expect(positionFor("top-left", m, window)).toEqual({ x: m.position.x + margin, y: m.position.y + top });
  });

  // Laptop and desktop monitors (physical pixels) with their usual scale
  // factors, some beside or above the main one, and every window size of the
  // program: the window is capped at the monitor, then placed inside it.
  const MONITORS = [
    monitor(0, 0, 1366, 768, 1),
    monitor(-1280, 0, 1280, 800, 1),
    monitor(0, 0, 1280, 800, 1.25),
    monitor(0, 0, 1920, 1080, 1),
    monitor(1920, -200, 1920, 1080, 1.25),
    monitor(0, 0, 1920, 1080, 1.5),
    monitor(-2560, -1440, 2560, 1440, 2),
  ];
  const SIZES = [
    OVERLAY_NORMAL_SIZE,
    OVERLAY_EXPANDED_SIZE,
    SMALL_WINDOW_SIZE,
    { width: 640, height: 88 },
    { width: 640, height: 360 },
  ];
  const physical = (size: LogicalSize, m: Monitor) => {
    const capped = sizeWithin(size, m);
    return { width: Math.round(capped.width * m.scaleFactor), height: Math.round(capped.height * m.scaleFactor) };
  };

  it.each(MONITORS.map((m) => [`${m.size.width}x${m.size.height} at ${m.scaleFactor}`, m] as const))(
    "on a %s monitor every window in every cell lies inside it",
    (_, m) => {
      for (const size of SIZES) {
        const window = physical(size, m);
        for (const position of OVERLAY_POSITIONS) {
          const { x, y } = positionFor(position, m, window);
          const where = `${position} ${JSON.stringify(size)} at ${x},${y}`;
          expect(x, where).toBeGreaterThanOrEqual(m.position.x);
          expect(y, where).toBeGreaterThanOrEqual(m.position.y);
          expect(x + window.width, where).toBeLessThanOrEqual(m.position.x + m.size.width);
          expect(y + window.height, where).toBeLessThanOrEqual(m.position.y + m.size.height);
        }
      }
    },
  );

  it("the margins give way only where the window would stick out", () => {
    // 1366 x 768, expanded: the top margin would put the bottom edge at 800.
    expect(positionFor("top-center", MONITORS[0], physical(OVERLAY_EXPANDED_SIZE, MONITORS[0]))).toEqual({
      x: 43,
      y: 8,
    });
    // 1920 x 1080 at 1.5, expanded: capped at the monitor, at its corner.
    expect(physical(OVERLAY_EXPANDED_SIZE, MONITORS[5])).toEqual({ width: 1920, height: 1080 });
    expect(positionFor("bottom-right", MONITORS[5], { width: 1920, height: 1080 })).toEqual({ x: 0, y: 0 });
    // 1280 x 800 at 1.25, normal: as wide as the monitor, 50 px down would leave 25 px out.
    expect(physical(OVERLAY_NORMAL_SIZE, MONITORS[2])).toEqual({ width: 1280, height: 775 });
    expect(positionFor("top-right", MONITORS[2], { width: 1280, height: 775 })).toEqual({ x: 0, y: 25 });
    // Where it fits, the margins stay.
    expect(positionFor("bottom-left", MONITORS[0], physical(OVERLAY_NORMAL_SIZE, MONITORS[0]))).toEqual({
      x: 14,
      y: 134,
    });
  });

  it.each([0, Number.NaN, -1])("a scale factor reported as %f counts as 1", (scale) => {
    expect(positionFor("bottom-right", monitor(0, 0, 1920, 1080, scale), { width: 1060, height: 620 })).toEqual({
      x: 1920 - 1060 - 14,
      y: 1080 - 620 - 14,
    });
  });
});

describe("placeOverlay", () => {
  let native: FakeNative;
  const screen = { name: "S", position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 }, scaleFactor: 1 };
  beforeEach(() => {
    native = installFakeNative({
      "plugin:window|current_monitor": () => screen,
      "plugin:window|outer_size": () => ({ width: 1060, height: 620 }),
    });
  });
  afterEach(async () => {
    await placeOverlay("top-center").catch(() => {});
  });
  const moves = () => native.callsOf("plugin:window|set_position").map((a) => a.value);

  it("moves the window to the cell in physical pixels", async () => {
    await placeOverlay("bottom-right");
    expect(moves()).toEqual([{ Physical: { x: 1920 - 1060 - 14, y: 1080 - 620 - 14 } }]);
    expect(getOverlayPosition()).toBe("bottom-right");
  });

  it("without a current monitor it remembers the place and moves nothing", async () => {
    native.handlers["plugin:window|current_monitor"] = () => null;
    await placeOverlay("top-left");
    expect(getOverlayPosition()).toBe("top-left");
    expect(moves()).toEqual([]);
    expect(native.callsOf("plugin:window|outer_size")).toEqual([]);
  });

  it("passes a failed window operation to its caller and keeps the place", async () => {
    native.handlers["plugin:window|set_position"] = () => {
      throw "window is closed";
    };
    await expect(placeOverlay("bottom-left")).rejects.toBe("window is closed");
    expect(getOverlayPosition()).toBe("bottom-left");
    // The next placement runs all the same.
    native.handlers["plugin:window|set_position"] = () => null;
    await placeOverlay("top-right");
    expect(moves().at(-1)).toEqual({ Physical: { x: 1920 - 1060 - 14, y: 40 } });
  });

  it("two quick changes end at the later place, even when the first one's shell calls answer last", async () => {
    const slow = deferred<unknown>();
    let sizeCalls = 0;
    native.handlers["plugin:window|outer_size"] = () =>
      ++sizeCalls === 1 ? slow.promise : { width: 1060, height: 620 };
    const first = placeOverlay("bottom-left");
    const second = placeOverlay("top-right");
    expect(getOverlayPosition()).toBe("top-right");
    await vi.waitFor(() => expect(sizeCalls).toBeGreaterThan(0));
    slow.resolve({ width: 1060, height: 620 });
    await Promise.all([first, second]);
    // The second placement's calls all came after the first one's move.
    expect(native.calls.map((c) => c.cmd)).toEqual([
      "plugin:window|current_monitor",
      "plugin:window|outer_size",
      "plugin:window|set_position",
      "plugin:window|current_monitor",
      "plugin:window|outer_size",
      "plugin:window|set_position",
    ]);
    // Each move goes to the place remembered when it runs: the later one.
    expect(moves()).toEqual([{ Physical: { x: 846, y: 40 } }, { Physical: { x: 846, y: 40 } }]);
  });

  it("waits for window tasks queued before it", async () => {
    const gate = deferred<void>();
    const order: string[] = [];
    const task = enqueueWindowTask(async () => {
      await gate.promise;
      order.push("task");
    });
    const placed = placeOverlay("top-left").then(() => order.push("placed"));
    await Promise.resolve();
    expect(moves()).toEqual([]);
    gate.resolve();
    await Promise.all([task, placed]);
    expect(order).toEqual(["task", "placed"]);
  });
});

describe("keepInsideMonitor", () => {
  it.each([
    [
      "420 x 640 at the corner of a bottom-right overlay",
      { x: 846, y: 446 },
      { width: 420, height: 640 },
      { x: 846, y: 440 },
    ],
    ["past the right edge", { x: 1700, y: 100 }, { width: 420, height: 640 }, { x: 1500, y: 100 }],
    ["above and left of the monitor", { x: -50, y: -20 }, { width: 420, height: 640 }, { x: 0, y: 0 }],
    ["larger than the monitor", { x: 300, y: 300 }, { width: 2400, height: 1200 }, { x: 0, y: 0 }],
    ["already inside", { x: 100, y: 100 }, { width: 420, height: 640 }, null],
  ])("%s", async (_name, at, size, expected) => {
    const native = installFakeNative({
      "plugin:window|current_monitor": () => monitor(0, 0, 1920, 1080, 1),
      "plugin:window|outer_position": () => at,
      "plugin:window|outer_size": () => size,
    });
    await keepInsideMonitor();
    const moves = native.callsOf("plugin:window|set_position").map((a) => a.value);
    expect(moves).toEqual(expected ? [{ Physical: expected }] : []);
  });

  it("on a monitor with a negative origin", async () => {
    const native = installFakeNative({
      "plugin:window|current_monitor": () => monitor(-2560, -200, 2560, 1440, 2),
      "plugin:window|outer_position": () => ({ x: -900, y: 800 }),
      "plugin:window|outer_size": () => ({ width: 840, height: 1280 }),
    });
    await keepInsideMonitor();
    expect(native.callsOf("plugin:window|set_position").map((a) => a.value)).toEqual([
      { Physical: { x: -900, y: -40 } },
    ]);
  });
});
