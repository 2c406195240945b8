/**
 * The page's side of the native bridge.
 *
 * The desktop shell installs a script message handler with reply named
 * "quorix": `postMessage({cmd, args})` returns a promise that resolves with
 * the command's JSON result or rejects with the command's error text. The
 * shell delivers events by calling `window.__quorix_event(name, payload)` and
 * channel messages by calling `window.__quorix_channel(id, message)`.
 */

interface NativeMessageHandler {
  postMessage(message: { cmd: string; args: Record<string, unknown> }): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: Record<string, NativeMessageHandler | undefined> };
    __quorix_event?: (name: string, payload: unknown) => void;
    __quorix_channel?: (id: number, message: unknown) => void;
  }
}

export const BRIDGE_UNAVAILABLE = "native bridge unavailable";

/**
 * The text a failure carries, whatever shape it arrived in: a text as it is,
 * else the message of an error (or of any object with a text `message`).
 * A failure that carries no text, or an empty one, gives `fallback`; without
 * a fallback, the failure written as text ("" for an empty one).
 */
export function errorText(error: unknown, fallback?: string): string {
  const carried =
    typeof error === "string"
      ? error
      : error && typeof error === "object" && typeof (error as { message?: unknown }).message === "string"
        ? (error as { message: string }).message
        : undefined;
  if (carried) return carried;
  if (fallback !== undefined) return fallback;
  if (carried !== undefined) return carried;
  try {
    return String(error);
  } catch {
    return "";
  }
}

function nativeHandler(): NativeMessageHandler | undefined {
  return typeof window === "undefined" ? undefined : window.webkit?.messageHandlers?.quorix;
}

/**
 * Calls a native command. Resolves with its JSON result; rejects with the
 * error text itself (a string), e.g. "Command plugin:window|set_title not
 * allowed by ACL".
 */
export async function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = nativeHandler();
  if (!handler) throw BRIDGE_UNAVAILABLE;
  // Channels (and anything else with toJSON) become their wire form; the
  // message handler itself only carries plain JSON values.
  const plainArgs = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>;
  try {
    return (await handler.postMessage({ cmd, args: plainArgs })) as T;
  } catch (error) {
    throw errorText(error);
  }
}

// ---------------------------------------------------------------- events

export interface BridgeEvent<T> {
  event: string;
  payload: T;
}
export type EventHandler<T> = (event: BridgeEvent<T>) => void;
export type UnlistenFn = () => void;

const eventHandlers = new Map<number, { event: string; handler: EventHandler<unknown> }>();
let nextHandlerId = 1;

/** Rethrows a listener's failure where the page's global error handler sees it. */
function reportListenerError(error: unknown): void {
  const w = window as Window & { reportError?: (e: unknown) => void };
  if (typeof w.reportError === "function") {
    w.reportError(error);
    return;
  }
  w.dispatchEvent(new ErrorEvent("error", { error, message: errorText(error) }));
}

function deliverEvent(name: string, payload: unknown): void {
  // Copy first: a handler may unlisten (or listen) while we deliver.
  const targets = [...eventHandlers.values()].filter((h) => h.event === name);
  for (const { handler } of targets) {
    try {
      handler({ event: name, payload });
    } catch (error) {
      reportListenerError(error);
    }
  }
}

/**
 * Subscribes to a native event. The handler is registered locally first, then
 * with the shell; the returned function removes both (shell errors ignored).
 */
export async function listen<T>(event: string, handler: EventHandler<T>): Promise<UnlistenFn> {
  const id = nextHandlerId++;
  eventHandlers.set(id, { event, handler: handler as EventHandler<unknown> });
  try {
    await invoke("plugin:event|listen", { event, handler: id });
  } catch (error) {
    eventHandlers.delete(id);
    throw error;
  }
  return () => {
    if (!eventHandlers.delete(id)) return;
    invoke("plugin:event|unlisten", { event, eventId: id }).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit", { event, payload: payload ?? null });
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return invoke<void>("plugin:event|emit_to", { target: label, event, payload: payload ?? null });
}

// ---------------------------------------------------------------- channels

const channels = new Map<number, Channel<unknown>>();
let nextChannelId = 1;

/** A one-way pipe from a native command back to the page (updater progress). */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void;

  constructor(onmessage?: (message: T) => void) {
    this.id = nextChannelId++;
    this.onmessage = onmessage ?? (() => {});
    channels.set(this.id, this as Channel<unknown>);
  }

  /** Stops delivery; later messages for this channel are dropped. */
  close(): void {
    channels.delete(this.id);
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

function deliverChannelMessage(id: number, message: unknown): void {
  const channel = channels.get(id);
  if (!channel) return;
  try {
    channel.onmessage(message);
  } catch (error) {
    reportListenerError(error);
  }
}

if (typeof window !== "undefined") {
  window.__quorix_event = deliverEvent;
  window.__quorix_channel = deliverChannelMessage;
}

// ---------------------------------------------------------------- window

export const MAIN_WINDOW = "main";

export interface PhysicalSize {
  width: number;
  height: number;
}
export interface PhysicalPosition {
  x: number;
  y: number;
}
export interface Monitor {
  name: string | null;
  size: PhysicalSize;
  position: PhysicalPosition;
  scaleFactor: number;
}
export type WindowSize = { type: "Logical" | "Physical"; width: number; height: number };
export type WindowPosition = { type: "Logical" | "Physical"; x: number; y: number };

function windowCommand<T = void>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`plugin:window|${name}`, { label: MAIN_WINDOW, ...args });
}

/** Operations on the page's own window, "main". */
export const currentWindow = {
  label: MAIN_WINDOW,
  minimize: () => windowCommand("minimize"),
  close: () => windowCommand("close"),
  hide: () => windowCommand("hide"),
  show: () => windowCommand("show"),
  setFocus: () => windowCommand("set_focus"),
  startDragging: () => windowCommand("start_dragging"),
  setAlwaysOnTop: (value: boolean) => windowCommand("set_always_on_top", { value }),
  setContentProtected: (value: boolean) => windowCommand("set_content_protected", { value }),
  setSize: ({ type, width, height }: WindowSize) => windowCommand("set_size", { value: { [type]: { width, height } } }),
  setPosition: ({ type, x, y }: WindowPosition) => windowCommand("set_position", { value: { [type]: { x, y } } }),
  outerSize: () => windowCommand<PhysicalSize>("outer_size"),
  outerPosition: () => windowCommand<PhysicalPosition>("outer_position"),
  currentMonitor: async (): Promise<Monitor | null> => (await windowCommand<Monitor | null>("current_monitor")) ?? null,
};

// ---------------------------------------------------------------- updater

export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Asks the updater for an update; null when none is offered. */
export async function check(): Promise<Update | null> {
  return (await invoke<Update | null>("plugin:updater|check", {})) ?? null;
}

/** Downloads and installs an offered update, reporting progress to `onEvent`. */
export async function downloadAndInstall(rid: number, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  const channel = new Channel<DownloadEvent>(onEvent);
  try {
    await invoke<void>("plugin:updater|download_and_install", { rid, onEvent: channel });
  } finally {
    channel.close();
  }
}

/** Restarts the program. */
export function relaunch(): Promise<void> {
  return invoke<void>("plugin:process|restart", {});
}
