import { afterEach, beforeEach, describe, expect, it } from "vitest";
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
  type OverlayPosition,
} from "./placement";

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
    for (const position of OVERLAY_POSITIONS) expect(positionFor(position, m, window), position).toEqual(expected[position]);
    expect(positionFor("top-left", m, window)).toEqual({ x: m.position.x + margin, y: m.position.y + top });
  });

  it("a window wider than the monitor less the margins sits at the left margin in every column", () => {
    const m = monitor(-1280, 0, 1280, 800, 1);
    for (const position of OVERLAY_POSITIONS) expect(positionFor(position, m, { width: 1270, height: 300 }).x).toBe(-1280 + 14);
  });

  it("a window taller than the monitor less top and margin gives the bottom row the top row's y", () => {
    const m = monitor(0, -900, 1440, 900, 2);
    for (const column of ["left", "center", "right"]) {
      const top = positionFor(`top-${column}` as OverlayPosition, m, { width: 600, height: 850 });
      const bottom = positionFor(`bottom-${column}` as OverlayPosition, m, { width: 600, height: 850 });
      expect(bottom).toEqual(top);
      expect(bottom.y).toBe(-900 + 80);
    }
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
    await new Promise((resolve) => setTimeout(resolve, 10));
    slow.resolve({ width: 1060, height: 620 });
    await Promise.all([first, second]);
    expect(moves().at(-1)).toEqual({ Physical: { x: 1920 - 1060 - 14, y: 40 } });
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
    ["420 x 640 at the corner of a bottom-right overlay", { x: 846, y: 446 }, { width: 420, height: 640 }, { x: 846, y: 440 }],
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
