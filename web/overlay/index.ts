/** The live overlay: the session screen, its window placement and the move menu. */
export { LiveOverlay, type LiveOverlayProps } from "./LiveOverlay";
export { MoveOverlayMenu } from "./MoveOverlayMenu";
export type { SessionController } from "./sessionController";
export { OVERLAY_POSITIONS, formatElapsed, getOverlayPosition, placeOverlay, type OverlayPosition } from "./placement";
