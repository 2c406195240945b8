import { useEffect, useRef, type RefObject } from "react";

/**
 * While `open`, a mouse-button press anywhere in the page outside `area`
 * calls `close`. No listener is registered while closed.
 */
export function useOutsidePress(open: boolean, area: RefObject<HTMLElement | null>, close: () => void): void {
  const closeRef = useRef(close);
  useEffect(() => {
    closeRef.current = close;
  });
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Node | null;
      if (area.current && target && area.current.contains(target)) return;
      closeRef.current();
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [open, area]);
}
