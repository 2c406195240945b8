import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { describe, expect, it } from "vitest";
import { DropDown } from "./DropDown";

function Picker({ closeOnEscape }: { closeOnEscape?: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <p>elsewhere</p>
      <DropDown
        open={open}
        onOpenChange={setOpen}
        closeOnEscape={closeOnEscape}
        className="area"
        button={{ "aria-label": "Pick" }}
      >
        <ul role="listbox" aria-label="Choices" />
      </DropDown>
    </div>
  );
}

describe("DropDown", () => {
  it.each([
    [true, "closes"],
    [false, "stays open"],
  ])("with closeOnEscape %s, Escape %s; a press outside always closes", (closeOnEscape) => {
    render(<Picker closeOnEscape={closeOnEscape} />);
    const button = screen.getByRole("button", { name: "Pick" });
    fireEvent.click(button);
    expect(button.getAttribute("aria-expanded")).toBe("true");
    fireEvent.keyDown(document.body, { key: "Enter" });
    expect(screen.queryByRole("listbox")).not.toBeNull();
    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("listbox") === null).toBe(closeOnEscape);
    if (closeOnEscape) fireEvent.click(button);
    fireEvent.mouseDown(screen.getByRole("listbox"));
    expect(screen.queryByRole("listbox")).not.toBeNull();
    fireEvent.mouseDown(screen.getByText("elsewhere"));
    expect(screen.queryByRole("listbox")).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });
});
