import { useEffect, useRef, type ButtonHTMLAttributes, type ReactNode } from "react";
import { useOutsidePress } from "./useOutsidePress";

export interface DropDownProps {
  open: boolean;
  /** The button asks for the other state; a press outside (and Escape, with `closeOnEscape`) for closed. */
  onOpenChange: (open: boolean) => void;
  /** The class of the area that holds the button and its pop-up. */
  className: string;
  /** The button's own attributes: its class, label, title, and its face as `children`. */
  button: Omit<ButtonHTMLAttributes<HTMLButtonElement>, "type" | "onClick" | "aria-expanded">;
  closeOnEscape?: boolean;
  /** The pop-up, there while open. */
  children: ReactNode;
}

/** A button that opens and closes a pop-up beside it. */
export function DropDown({ open, onOpenChange, className, button, closeOnEscape = false, children }: DropDownProps) {
  const area = useRef<HTMLDivElement>(null);
  useOutsidePress(open, area, () => onOpenChange(false));
  const close = useRef(onOpenChange);
  useEffect(() => {
    close.current = onOpenChange;
  });
  useEffect(() => {
    if (!open || !closeOnEscape) return;
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape") close.current(false);
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [open, closeOnEscape]);

  return (
    <div className={className} ref={area}>
      <button type="button" aria-expanded={open} {...button} onClick={() => onOpenChange(!open)} />
      {open ? children : null}
    </div>
  );
}
