import { describe, expect, it, vi } from "vitest";
import { installFakeNative } from "../test/fakeNative";
import {
  BRIDGE_UNAVAILABLE,
  Channel,
  check,
  currentWindow,
  downloadAndInstall,
  emit,
  emitTo,
  errorText,
  invoke,
  listen,
  relaunch,
  type DownloadEvent,
} from "./index";

describe("invoke", () => {
  it("posts the command with its arguments and resolves with the result", async () => {
    const native = installFakeNative({ google_oauth_id_token: () => "id-token" });
    await expect(invoke("google_oauth_id_token")).resolves.toBe("id-token");
    expect(native.calls).toEqual([{ cmd: "google_oauth_id_token", args: {} }]);
  });

  it.each([
    ["an Error", new Error("Command plugin:window|set_title not allowed by ACL")],
    ["a bare string", "Command plugin:window|set_title not allowed by ACL"],
    ["an error-like object", { message: "Command plugin:window|set_title not allowed by ACL" }],
  ])("rejects with the error text itself when the shell rejects with %s", async (_, failure) => {
    installFakeNative({
      "plugin:window|set_title": () => {
        throw failure;
      },
    });
    const error = await invoke("plugin:window|set_title", { label: "main", value: "x" }).catch((e) => e);
    expect(error).toBe("Command plugin:window|set_title not allowed by ACL");
  });

  it("rejects with a fixed text outside the desktop shell", async () => {
    await expect(invoke("capture_screen")).rejects.toBe(BRIDGE_UNAVAILABLE);
  });

  it("sends channels in their wire form", async () => {
    const native = installFakeNative({ probe: () => null });
    const channel = new Channel(() => {});
    await invoke("probe", { onEvent: channel, nested: { list: [channel] } });
    expect(native.calls[0].args).toEqual({
      onEvent: `__CHANNEL__:${channel.id}`,
      nested: { list: [`__CHANNEL__:${channel.id}`] },
    });
    channel.close();
  });
});

describe("the text of a failure", () => {
  it.each([
    ["a text", "Mic busy", undefined, "Mic busy"],
    ["an Error", new Error("AI error (500): boom"), "Answer failed.", "AI error (500): boom"],
    ["an error-like object", { message: "quota" }, "Answer failed.", "quota"],
    ["an Error without a message", new Error(""), "Answer failed.", "Answer failed."],
    ["an empty text", "", "Answer failed.", "Answer failed."],
    ["an object without a message", { code: 7 }, "Answer failed.", "Answer failed."],
    ["nothing", undefined, "Answer failed.", "Answer failed."],
    ["an empty text, no fallback", "", undefined, ""],
    ["an object without a message, no fallback", { code: 7 }, undefined, "[object Object]"],
    ["nothing, no fallback", null, undefined, "null"],
  ])("%s", (_, failure, fallback, text) => {
    expect(errorText(failure, fallback)).toBe(text);
  });
});

describe("events", () => {
  it("registers locally before asking the shell, so an event sent at once is not lost", async () => {
    const native = installFakeNative();
    const seen: unknown[] = [];
    native.handlers["plugin:event|listen"] = (args) => {
      native.sendEvent("hotkey-answer", null);
      return args.handler;
    };
    const unlisten = await listen("hotkey-answer", (e) => seen.push(e));
    expect(seen).toEqual([{ event: "hotkey-answer", payload: null }]);
    const [registration] = native.callsOf("plugin:event|listen");
    expect(registration.event).toBe("hotkey-answer");
    expect(Number.isInteger(registration.handler) && (registration.handler as number) > 0).toBe(true);
    unlisten();
  });

  it("unlisten stops delivery, tells the shell once, and ignores the shell's failure", async () => {
    const native = installFakeNative({
      "plugin:event|unlisten": () => {
        throw new Error("gone");
      },
    });
    const handler = vi.fn();
    const unlisten = await listen("desktop-check-updates", handler);
    const id = native.callsOf("plugin:event|listen")[0].handler;
    unlisten();
    unlisten();
    native.sendEvent("desktop-check-updates", null);
    await Promise.resolve();
    expect(handler).not.toHaveBeenCalled();
    expect(native.callsOf("plugin:event|unlisten")).toEqual([{ event: "desktop-check-updates", eventId: id }]);
  });

  it("a refused registration rejects with the text and leaves no local handler", async () => {
    const native = installFakeNative({
      "plugin:event|listen": () => {
        throw new Error("Command plugin:event|listen not allowed by ACL");
      },
    });
    const handler = vi.fn();
    await expect(listen("x", handler)).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    native.sendEvent("x", 1);
    expect(handler).not.toHaveBeenCalled();
  });

  it("delivers to every handler of the name even when one throws, and reports the throw", async () => {
    const native = installFakeNative();
    const reported: unknown[] = [];
    const onError = (e: ErrorEvent) => reported.push(e.error);
    window.addEventListener("error", onError);
    const boom = new Error("handler broke");
    const second = vi.fn();
    const other = vi.fn();
    const off = [
      await listen("system-audio-pcm", () => {
        throw boom;
      }),
      await listen("system-audio-pcm", second),
      await listen("hotkey-answer", other),
    ];
    native.sendEvent("system-audio-pcm", { pcm16B64: "AAA=" });
    window.removeEventListener("error", onError);
    off.forEach((f) => f());
    expect(second).toHaveBeenCalledWith({ event: "system-audio-pcm", payload: { pcm16B64: "AAA=" } });
    expect(other).not.toHaveBeenCalled();
    expect(reported).toEqual([boom]);
  });

  it("emit and emitTo use the shell's event commands", async () => {
    const native = installFakeNative();
    await emit("a", { n: 1 });
    await emitTo("main", "b", [2]);
    await emit("c");
    expect(native.calls).toEqual([
      { cmd: "plugin:event|emit", args: { event: "a", payload: { n: 1 } } },
      { cmd: "plugin:event|emit_to", args: { target: "main", event: "b", payload: [2] } },
      { cmd: "plugin:event|emit", args: { event: "c", payload: null } },
    ]);
  });
});

describe("window helpers", () => {
  it.each([
    ["minimize", () => currentWindow.minimize(), "minimize", {}],
    ["close", () => currentWindow.close(), "close", {}],
    ["hide", () => currentWindow.hide(), "hide", {}],
    ["show", () => currentWindow.show(), "show", {}],
    ["setFocus", () => currentWindow.setFocus(), "set_focus", {}],
    ["startDragging", () => currentWindow.startDragging(), "start_dragging", {}],
    ["setAlwaysOnTop", () => currentWindow.setAlwaysOnTop(true), "set_always_on_top", { value: true }],
    ["setContentProtected", () => currentWindow.setContentProtected(false), "set_content_protected", { value: false }],
    [
      "setSize logical",
      () => currentWindow.setSize({ type: "Logical", width: 420, height: 640 }),
      "set_size",
      { value: { Logical: { width: 420, height: 640 } } },
    ],
    [
      "setSize physical",
      () => currentWindow.setSize({ type: "Physical", width: 1060, height: 620 }),
      "set_size",
      { value: { Physical: { width: 1060, height: 620 } } },
    ],
    [
      "setPosition physical",
      () => currentWindow.setPosition({ type: "Physical", x: -10, y: 0 }),
      "set_position",
      { value: { Physical: { x: -10, y: 0 } } },
    ],
    [
      "setPosition logical",
      () => currentWindow.setPosition({ type: "Logical", x: 5, y: 6 }),
      "set_position",
      { value: { Logical: { x: 5, y: 6 } } },
    ],
    ["outerSize", () => currentWindow.outerSize(), "outer_size", {}],
    ["currentMonitor", () => currentWindow.currentMonitor(), "current_monitor", {}],
  ] as const)("%s", async (_, call, command, extra) => {
    const native = installFakeNative();
    await call();
    expect(native.calls).toEqual([{ cmd: `plugin:window|${command}`, args: { label: "main", ...extra } }]);
  });

  it("passes sizes and monitors through, and a missing monitor as null", async () => {
    const monitor = { name: "DP-1", size: { width: 2560, height: 1440 }, position: { x: 0, y: 0 }, scaleFactor: 1.5 };
    const native = installFakeNative({
      "plugin:window|outer_size": () => ({ width: 630, height: 960 }),
      "plugin:window|current_monitor": () => monitor,
    });
    await expect(currentWindow.outerSize()).resolves.toEqual({ width: 630, height: 960 });
    await expect(currentWindow.currentMonitor()).resolves.toEqual(monitor);
    native.handlers["plugin:window|current_monitor"] = () => null;
    await expect(currentWindow.currentMonitor()).resolves.toBeNull();
  });
});

describe("updater", () => {
  it("check resolves with the offered update or null", async () => {
    const update = { rid: 7, currentVersion: "0.1.0", version: "0.2.0", date: null, body: "notes" };
    const native = installFakeNative({ "plugin:updater|check": () => update });
    await expect(check()).resolves.toEqual(update);
    native.handlers["plugin:updater|check"] = () => null;
    await expect(check()).resolves.toBeNull();
    expect(native.callsOf("plugin:updater|check")).toEqual([{}, {}]);
  });

  it("downloadAndInstall streams progress over its channel and closes it afterwards", async () => {
    const events: DownloadEvent[] = [];
    let channelId = 0;
    const native = installFakeNative({
      "plugin:updater|download_and_install": (args) => {
        channelId = Number(String(args.onEvent).replace("__CHANNEL__:", ""));
        native.sendChannel(channelId, { event: "Started", data: { contentLength: 10 } });
        native.sendChannel(channelId, { event: "Progress", data: { chunkLength: 10 } });
        native.sendChannel(channelId, { event: "Finished" });
        return null;
      },
    });
    await downloadAndInstall(7, (e) => events.push(e));
    expect(native.callsOf("plugin:updater|download_and_install")[0]).toEqual({
      rid: 7,
      onEvent: `__CHANNEL__:${channelId}`,
    });
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Finished"]);
    native.sendChannel(channelId, { event: "Finished" });
    expect(events).toHaveLength(3);
  });

  it("downloadAndInstall rejects with the updater's text; relaunch restarts the process", async () => {
    const native = installFakeNative({
      "plugin:updater|download_and_install": () => {
        throw new Error("signature verification failed");
      },
      "plugin:process|restart": () => null,
    });
    await expect(downloadAndInstall(1)).rejects.toBe("signature verification failed");
    await relaunch();
    expect(native.calls.at(-1)).toEqual({ cmd: "plugin:process|restart", args: {} });
  });

  it("channels get distinct ids", () => {
    const a = new Channel();
    const b = new Channel();
    expect(a.id).not.toBe(b.id);
    expect(JSON.stringify({ a })).toBe(`{"a":"__CHANNEL__:${a.id}"}`);
    a.close();
    b.close();
  });
});
