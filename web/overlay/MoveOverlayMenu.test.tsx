import { afterEach, describe, expect, it, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { installFakeNative } from "../test/fakeNative";
import { MoveOverlayMenu } from "./MoveOverlayMenu";
import { OVERLAY_POSITIONS, getOverlayPosition, placeOverlay } from "./placement";

const LABELS = ["Top left", "Top center", "Top right", "Bottom left", "Bottom center", "Bottom right"];

describe("MoveOverlayMenu", () => {
  afterEach(async () => {
    await placeOverlay("top-center").catch(() => {});
  });

  it("offers the six places in order and moves the window to the chosen one", async () => {
    const native = installFakeNative({
      "plugin:window|current_monitor": () => ({
        name: "",
        position: { x: 0, y: 0 },
        size: { width: 1920, height: 1080 },
        scaleFactor: 1,
      }),
      "plugin:window|outer_size": () => ({ width: 420, height: 640 }),
    });
    render(<MoveOverlayMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Move overlay" }));
    const cells = screen.getAllByRole("menuitem");
    expect(cells.map((c) => c.getAttribute("title"))).toEqual(LABELS);
    expect(cells.map((c) => c.dataset.position)).toEqual([...OVERLAY_POSITIONS]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Bottom center" }));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(getOverlayPosition()).toBe("bottom-center");
    await waitFor(() =>
      expect(native.callsOf("plugin:window|set_position")).toEqual([
        { label: "main", value: { Physical: { x: 750, y: 1080 - 640 - 14 } } },
      ]),
    );
  });

  it("closes on a press outside, not on one inside; its button toggles it; no listener while closed", () => {
    installFakeNative();
    const added = vi.spyOn(document, "addEventListener");
    render(
      <div>
        <p>elsewhere</p>
        <MoveOverlayMenu />
      </div>,
    );
    const button = screen.getByRole("button", { name: "Move overlay" });
    expect(added.mock.calls.filter(([type]) => type === "mousedown")).toEqual([]);

    fireEvent.click(button);
    fireEvent.mouseDown(screen.getByText("Position on screen"));
    expect(screen.getByRole("menu")).toBeTruthy();
    fireEvent.mouseDown(screen.getByText("elsewhere"));
    expect(screen.queryByRole("menu")).toBeNull();

    fireEvent.click(button);
    fireEvent.mouseDown(button);
    fireEvent.click(button);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a failed move shows nothing and keeps the chosen place", async () => {
    const native = installFakeNative({
      "plugin:window|current_monitor": () => {
        throw "no monitor service";
      },
    });
    render(<MoveOverlayMenu />);
    fireEvent.click(screen.getByRole("button", { name: "Move overlay" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Top right" }));
    await waitFor(() => expect(native.callsOf("plugin:window|current_monitor")).toHaveLength(1));
    expect(getOverlayPosition()).toBe("top-right");
  });
});
