/**
 * Where the overlay window sits: one of six places on the monitor that holds
 * it, remembered for the whole page, and the window operations that put it
 * there. Every window operation of the overlay runs through one queue, so a
 * later request never lands before an earlier one.
 */
import { currentWindow, type Monitor, type PhysicalPosition, type PhysicalSize } from "../bridge";
import type { LogicalSize } from "./windowSize";

export const OVERLAY_POSITIONS = [
  "top-left",
  "top-center",
  "top-right",
  "bottom-left",
  "bottom-center",
  "bottom-right",
] as const;

export type OverlayPosition = (typeof OVERLAY_POSITIONS)[number];

/** Tooltips of the move menu's cells (English only). */
export const POSITION_LABELS: Record<OverlayPosition, string> = {
  "top-left": "Top left",
  "top-center": "Top center",
  "top-right": "Top right",
  "bottom-left": "Bottom left",
  "bottom-center": "Bottom center",
  "bottom-right": "Bottom right",
};

let overlayPosition: OverlayPosition = "top-center";
let placements = 0;

/** The remembered position: that of the latest placement asked for. */
export function getOverlayPosition(): OverlayPosition {
  return overlayPosition;
}

/** Remembers a position without moving the window (the overlay's opening). */
export function rememberOverlayPosition(position: OverlayPosition): void {
  overlayPosition = position;
}

/** Minutes, a colon and two-digit seconds: 65 gives "1:05", 3,600 "60:00". */
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

/** How many placements were asked for so far (the menu's cells and the overlay's own). */
export function placementCount(): number {
  return placements;
}

const scaleOf = (monitor: Monitor) => (monitor.scaleFactor > 0 ? monitor.scaleFactor : 1);

/** The start of a span of `length` moved the least that puts it inside `from` … `from + span`; at `from` when longer. */
const inside = (start: number, length: number, from: number, span: number) =>
  Math.max(from, Math.min(start, from + span - length));

/** A window size, in logical pixels, no larger than the monitor. */
export function sizeWithin(size: LogicalSize, monitor: Monitor): LogicalSize {
  const scale = scaleOf(monitor);
  return {
    width: Math.min(size.width, Math.floor(monitor.size.width / scale)),
    height: Math.min(size.height, Math.floor(monitor.size.height / scale)),
  };
}

/**
 * The window's top-left corner, in physical pixels, for a cell of the monitor.
 * Margins are 14 logical pixels at the sides and bottom, 40 at the top; a
 * window that the margins would push past an edge of the monitor is moved
 * back inside it (to the monitor's top-left when larger than the monitor).
 */
export function positionFor(position: OverlayPosition, monitor: Monitor, window: PhysicalSize): PhysicalPosition {
  const scale = scaleOf(monitor);
  // Math.round rounds halves up, as the margins want.
  const margin = Math.round(14 * scale);
  const top = Math.round(40 * scale);
  const { x: x0, y: y0 } = monitor.position;
  const { width: W, height: H } = monitor.size;
  const { width: w, height: h } = window;
  const [row, column] = position.split("-") as ["top" | "bottom", "left" | "center" | "right"];
  const x =
    column === "left"
      ? x0 + margin
      : column === "center"
        ? x0 + Math.max(margin, Math.round((W - w) / 2))
        : x0 + Math.max(margin, W - w - margin);
  const y = row === "top" ? y0 + top : y0 + Math.max(top, H - h - margin);
  return { x: inside(x, w, x0, W), y: inside(y, h, y0, H) };
}

// ---------------------------------------------------------------- the queue

let queue: Promise<unknown> = Promise.resolve();

/**
 * Runs a window task after every task queued before it. The task's own
 * failure is handed to its caller; it never stops the tasks after it.
 */
export function enqueueWindowTask<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task);
  queue = run.catch(() => {});
  return run;
}

/** Sets the window's size, no larger than its monitor; inside a window task only. */
export async function setSizeWithinMonitor(size: LogicalSize): Promise<void> {
  const monitor = await currentWindow.currentMonitor();
  await currentWindow.setSize({ type: "Logical", ...(monitor ? sizeWithin(size, monitor) : size) });
}

/** Moves the window to the remembered place; inside a window task only. */
export async function moveToRememberedPosition(): Promise<void> {
  const monitor = await currentWindow.currentMonitor();
  if (!monitor) return;
  const size = await currentWindow.outerSize();
  const { x, y } = positionFor(overlayPosition, monitor, size);
  await currentWindow.setPosition({ type: "Physical", x, y });
}

/**
 * Remembers the position, then moves the window there once the window tasks
 * before it are done. Without a current monitor the window stays put. A
 * failed window operation rejects; the position stays remembered.
 */
export function placeOverlay(position: OverlayPosition): Promise<void> {
  overlayPosition = position;
  placements += 1;
  return enqueueWindowTask(moveToRememberedPosition);
}

/**
 * Moves the window the least distance that puts it wholly inside its
 * monitor (at the monitor's top-left when it is larger than the monitor);
 * inside a window task only.
 */
export async function keepInsideMonitor(): Promise<void> {
  const monitor = await currentWindow.currentMonitor();
  if (!monitor) return;
  const at = await currentWindow.outerPosition();
  const size = await currentWindow.outerSize();
  const x = inside(at.x, size.width, monitor.position.x, monitor.size.width);
  const y = inside(at.y, size.height, monitor.position.y, monitor.size.height);
  if (x !== at.x || y !== at.y) await currentWindow.setPosition({ type: "Physical", x, y });
}

// ---------------------------------------------------------------- room for a pop-up

/**
 * Whether room of `room` logical pixels for a pop-up must go above the
 * window: the monitor has not that much left below it. Inside a window task only.
 */
export async function roomGoesAbove(room: number): Promise<boolean> {
  const monitor = await currentWindow.currentMonitor();
  if (!monitor) return false;
  const at = await currentWindow.outerPosition();
  const size = await currentWindow.outerSize();
  const extra = Math.round(room * scaleOf(monitor));
  return at.y + size.height + extra > monitor.position.y + monitor.size.height;
}

/** The room's height in physical pixels on the window's monitor. */
async function physicalRoom(room: number): Promise<number> {
  const monitor = await currentWindow.currentMonitor();
  return Math.round(room * (monitor ? scaleOf(monitor) : 1));
}

/**
 * Grows the window of `size` by `room` logical pixels, below it or above it;
 * above, the window moves up by the room, so that what it showed stays where
 * it was on the screen once the page has moved its content down by as much.
 * Inside a window task only.
 */
export async function takeRoom(size: LogicalSize, room: number, above: boolean): Promise<void> {
  const at = above ? await currentWindow.outerPosition() : null;
  await currentWindow.setSize({ type: "Logical", width: size.width, height: size.height + room });
  if (at) await currentWindow.setPosition({ type: "Physical", x: at.x, y: at.y - (await physicalRoom(room)) });
}

/** Gives back exactly the room that takeRoom made, wherever the window is now. Inside a window task only. */
export async function giveBackRoom(size: LogicalSize, room: number, above: boolean): Promise<void> {
  const at = above ? await currentWindow.outerPosition() : null;
  await currentWindow.setSize({ type: "Logical", ...size });
  if (at) await currentWindow.setPosition({ type: "Physical", x: at.x, y: at.y + (await physicalRoom(room)) });
}
