import { describe, expect, it } from "vitest";
import { overlayWindowSize } from "./windowSize";

describe("overlay window size", () => {
  it.each([
    [{ compact: true, expanded: false, chatOpen: false, hasError: false }, 640, 88],
    [{ compact: true, expanded: true, chatOpen: true, hasError: false }, 640, 150],
    [{ compact: true, expanded: false, chatOpen: false, hasError: true }, 640, 128],
    [{ compact: true, expanded: false, chatOpen: true, hasError: true }, 640, 190],
    [{ compact: true, expanded: false, chatOpen: false, hasError: false, popupOpen: true }, 640, 258],
    [{ compact: true, expanded: false, chatOpen: true, hasError: true, popupOpen: true }, 640, 360],
    [{ compact: false, expanded: false, chatOpen: false, hasError: false, popupOpen: true }, 1060, 620],
    [{ compact: false, expanded: false, chatOpen: true, hasError: true }, 1060, 620],
    [{ compact: false, expanded: true, chatOpen: false, hasError: true }, 1280, 760],
  ])("%j gives %i x %i", (layout, width, height) => {
    expect(overlayWindowSize(layout)).toEqual({ width, height });
  });
});
