/**
 * A stand-in for the desktop shell's script message handler "quorix", for
 * tests in jsdom. Records every call and answers from a table of handlers.
 */
export interface NativeCall {
  cmd: string;
  args: Record<string, unknown>;
}

type Handler = (args: Record<string, unknown>) => unknown;

export interface FakeNative {
  calls: NativeCall[];
  /** Per-command answers: return a value, a promise, or throw to fail. */
  handlers: Record<string, Handler>;
  callsOf(cmd: string): Record<string, unknown>[];
  /** Delivers a native event the way the shell does. */
  sendEvent(name: string, payload: unknown): void;
  sendChannel(id: number, message: unknown): void;
  uninstall(): void;
}

const quietDefaults = /^plugin:(event\|(listen|unlisten|emit|emit_to)|window\|)/;

export function installFakeNative(handlers: Record<string, Handler> = {}): FakeNative {
  const fake: FakeNative = {
    calls: [],
    handlers: { ...handlers },
    callsOf: (cmd) => fake.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    sendEvent: (name, payload) => window.__quorix_event?.(name, payload),
    sendChannel: (id, message) => window.__quorix_channel?.(id, message),
    uninstall: () => {
      delete (window as { webkit?: unknown }).webkit;
    },
  };
  const postMessage = async (message: { cmd: string; args: Record<string, unknown> }) => {
    // The real handler receives a structured copy, never the page's objects.
    const copy = structuredClone(message);
    fake.calls.push(copy);
    const handler = fake.handlers[copy.cmd];
    if (handler) return handler(copy.args);
    if (quietDefaults.test(copy.cmd)) return copy.cmd === "plugin:event|listen" ? copy.args.handler : null;
    throw new Error(`Command ${copy.cmd} not found`);
  };
  (window as { webkit?: unknown }).webkit = { messageHandlers: { quorix: { postMessage } } };
  return fake;
}
