import { useEffect, useRef, useState } from "react";
import { LayoutGrid } from "lucide-react";
import { DropDown } from "../ui";
import { OVERLAY_POSITIONS, POSITION_LABELS, placeOverlay } from "./placement";

/**
 * The "Move overlay" button and its pop-up grid of the six places. Each menu
 * has its own open flag; all share the remembered position. `onOpenChange`
 * hears each opening and closing (the compact overlay makes room for the
 * pop-up).
 */
export function MoveOverlayMenu({ onOpenChange }: { onOpenChange?: (open: boolean) => void }) {
  const [open, setOpen] = useState(false);
  const told = useRef(false);
  useEffect(() => {
    if (told.current === open) return;
    told.current = open;
    onOpenChange?.(open);
  }, [open, onOpenChange]);

  return (
    <DropDown
      open={open}
      onOpenChange={setOpen}
      className="move-menu no-drag"
      button={{
        className: "title-bar-button",
        "aria-label": "Move overlay",
        title: "Move overlay",
        children: <LayoutGrid size={15} aria-hidden="true" />,
      }}
    >
      <div className="move-menu-pop glass-pop" role="menu" aria-label="Position on screen">
        <p className="move-menu-caption">Position on screen</p>
        <div className="move-menu-grid">
          {OVERLAY_POSITIONS.map((position) => (
            <button
              key={position}
              type="button"
              role="menuitem"
              className="move-menu-cell"
              data-position={position}
              title={POSITION_LABELS[position]}
              aria-label={POSITION_LABELS[position]}
              onClick={() => {
                setOpen(false);
                placeOverlay(position).catch(() => {});
              }}
            >
              <span className="move-menu-face" />
            </button>
          ))}
        </div>
      </div>
    </DropDown>
  );
}
