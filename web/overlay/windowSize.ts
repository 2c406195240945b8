/** The overlay's window sizes, in logical pixels. */

export interface LogicalSize {
  width: number;
  height: number;
}

export const OVERLAY_NORMAL_SIZE: LogicalSize = { width: 1060, height: 620 };
export const OVERLAY_EXPANDED_SIZE: LogicalSize = { width: 1280, height: 760 };
/** The size of the sign-in and create-session screens, restored when the overlay goes. */
export const SMALL_WINDOW_SIZE: LogicalSize = { width: 420, height: 640 };

const COMPACT_WIDTH = 640;
const COMPACT_BAR_HEIGHT = 88;
const CHAT_ROW_HEIGHT = 62;
const ERROR_LINE_HEIGHT = 40;
/**
 * Room for a pop-up of the header (the session menu, the move menu) while
 * one is open in compact mode: the tallest, in the longest translation, is
 * about 160 px.
 */
export const COMPACT_POPUP_ROOM = 170;

export interface OverlayLayout {
  compact: boolean;
  expanded: boolean;
  chatOpen: boolean;
  hasError: boolean;
  /** A pop-up of the header is open. */
  popupOpen?: boolean;
}

/**
 * Compact wins over expanded; a compact bar grows by the chat row, the error
 * line and, while one is open, the room of a pop-up.
 */
export function overlayWindowSize({ compact, expanded, chatOpen, hasError, popupOpen }: OverlayLayout): LogicalSize {
  if (compact) {
    const height =
      COMPACT_BAR_HEIGHT +
      (chatOpen ? CHAT_ROW_HEIGHT : 0) +
      (hasError ? ERROR_LINE_HEIGHT : 0) +
      (popupOpen ? COMPACT_POPUP_ROOM : 0);
    return { width: COMPACT_WIDTH, height };
  }
  return expanded ? OVERLAY_EXPANDED_SIZE : OVERLAY_NORMAL_SIZE;
}
