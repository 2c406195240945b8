import { act, render, screen } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeNative, type FakeNative } from "../test/fakeNative";
import { deferred } from "../test/deferred";
import { startShellCloud, watchAnalytics, type ShellCloud } from "../test/shellCloud";

let sc: ShellCloud;
let UpdateNotifier: typeof import("./UpdateNotifier").UpdateNotifier;
let setLanguage: typeof import("../shell/i18n").setLanguage;
let liveSession: typeof import("../shell/liveSession");
let analytics: ReturnType<typeof watchAnalytics>;

beforeAll(async () => {
  sc = await startShellCloud();
  ({ UpdateNotifier } = await import("./UpdateNotifier"));
  ({ setLanguage } = await import("../shell/i18n"));
  liveSession = await import("../shell/liveSession");
});
afterAll(() => sc?.stop());

const UPDATE = { rid: 42, currentVersion: "0.1.0", version: "0.2.0", date: null, body: "" };

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const exceptions = () => analytics.exceptions().map(({ error, fatal }) => ({ description: error, fatal }));
const toast = () => screen.queryByRole("status");

let native: FakeNative;

beforeEach(async () => {
  analytics = watchAnalytics(await import("../shell/analytics"));
  vi.useFakeTimers();
  setLanguage("en");
  expect(liveSession.isLiveSessionActive()).toBe(false);
  native = installFakeNative({
    "plugin:updater|check": () => null,
    "plugin:updater|download_and_install": () => null,
    "plugin:process|restart": () => null,
  });
});

afterEach(() => {
  vi.useRealTimers();
});

const checks = () => native.callsOf("plugin:updater|check").length;

describe("update notifier", () => {
  it("checks once 2,500 ms after start; no update shows and reports nothing", async () => {
    render(<UpdateNotifier />);
    await advance(2499);
    expect(checks()).toBe(0);
    await advance(1);
    expect(checks()).toBe(1);
    await advance(10_000);
    expect(checks()).toBe(1);
    expect(toast()).toBeNull();
    expect(exceptions()).toEqual([]);
  });

  it("installs an offered update with the toast in English, then restarts", async () => {
    setLanguage("de");
    const install = deferred<unknown>();
    native.handlers["plugin:updater|check"] = () => UPDATE;
    native.handlers["plugin:updater|download_and_install"] = () => install.promise;
    render(<UpdateNotifier />);
    await advance(2500);
    expect(toast()?.textContent).toBe("Installing update…");
    const [args] = native.callsOf("plugin:updater|download_and_install");
    expect(args.rid).toBe(42);
    expect(String(args.onEvent)).toMatch(/^__CHANNEL__:\d+$/);
    expect(native.callsOf("plugin:process|restart")).toEqual([]);
    install.resolve(null);
    await advance(0);
    expect(native.callsOf("plugin:process|restart")).toEqual([{}]);
  });

  it("an unreachable endpoint sends one non-fatal exception and shows nothing", async () => {
    native.handlers["plugin:updater|check"] = () => {
      throw new Error("error sending request for url (https://updates.example/downloads/latest.json)");
    };
    render(<UpdateNotifier />);
    await advance(2500);
    expect(toast()).toBeNull();
    expect(exceptions()).toEqual([
      { description: "error sending request for url (https://updates.example/downloads/latest.json)", fatal: false },
    ]);
  });

  it("a failed installation hides the toast again and is reported once", async () => {
    native.handlers["plugin:updater|check"] = () => UPDATE;
    native.handlers["plugin:updater|download_and_install"] = () => {
      throw new Error("the signature was not valid");
    };
    render(<UpdateNotifier />);
    await advance(2500);
    expect(toast()).toBeNull();
    expect(exceptions()).toEqual([{ description: "the signature was not valid", fatal: false }]);
    expect(native.callsOf("plugin:process|restart")).toEqual([]);
  });

  it("the tray's request runs a full check, and requests during a check are ignored", async () => {
    const pending = deferred<unknown>();
    render(<UpdateNotifier />);
    await advance(2500);
    expect(checks()).toBe(1);

    native.handlers["plugin:updater|check"] = () => pending.promise;
    await advance(60 * 60_000);
    await act(async () => native.sendEvent("desktop-check-updates", null));
    await act(async () => native.sendEvent("desktop-check-updates", null));
    expect(checks()).toBe(2);
    pending.resolve(null);
    await advance(0);
    await act(async () => native.sendEvent("desktop-check-updates", null));
    expect(checks()).toBe(3);
  });

  it("an update is installed at most once per run", async () => {
    native.handlers["plugin:updater|check"] = () => UPDATE;
    native.handlers["plugin:process|restart"] = () => {
      throw new Error("restart refused");
    };
    render(<UpdateNotifier />);
    await advance(2500);
    await act(async () => native.sendEvent("desktop-check-updates", null));
    await advance(0);
    expect(native.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(exceptions()).toEqual([{ description: "restart refused", fatal: false }]);
    expect(toast()).toBeNull();
  });

  it("an update found during a live session waits for the session to end", async () => {
    native.handlers["plugin:updater|check"] = () => UPDATE;
    const releaseOverlay = liveSession.holdLiveSession();
    const releaseController = liveSession.holdLiveSession();
    render(<UpdateNotifier />);
    await advance(2500);
    await act(async () => native.sendEvent("desktop-check-updates", null));
    expect(checks()).toBe(1);
    expect(native.callsOf("plugin:updater|download_and_install")).toEqual([]);
    expect(toast()).toBeNull();

    // The overlay closes; the ended session's last saves are still under way.
    await act(async () => releaseOverlay());
    await advance(0);
    expect(native.callsOf("plugin:updater|download_and_install")).toEqual([]);
    await act(async () => releaseController());
    await advance(0);
    expect(native.callsOf("plugin:updater|download_and_install")).toHaveLength(1);
    expect(native.callsOf("plugin:process|restart")).toEqual([{}]);
  });

  it("unmounting stops the timer and the listener; a late update is not installed", async () => {
    const pending = deferred<unknown>();
    native.handlers["plugin:updater|check"] = () => pending.promise;
    const first = render(<UpdateNotifier />);
    await advance(0);
    const [{ handler }] = native.callsOf("plugin:event|listen");
    first.unmount();
    expect(native.callsOf("plugin:event|unlisten")).toEqual([{ event: "desktop-check-updates", eventId: handler }]);
    await advance(5000);
    expect(checks()).toBe(0);

    const second = render(<UpdateNotifier />);
    await advance(2500);
    second.unmount();
    pending.resolve(UPDATE);
    await advance(0);
    expect(native.callsOf("plugin:updater|download_and_install")).toEqual([]);
  });

  it("outside the desktop shell it stays silent apart from one report", async () => {
    native.uninstall();
    render(<UpdateNotifier />);
    await advance(2500);
    expect(toast()).toBeNull();
    expect(exceptions()).toEqual([{ description: "native bridge unavailable", fatal: false }]);
  });
});
