import { beforeEach, describe, expect, it, vi } from "vitest";
import { cloudFake } from "./__mocks__/cloud";
import { installGlobalErrorHandlers, setAnalyticsUser, trackEvent, trackException, trackScreen } from "./analytics";

vi.mock("./cloud");

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("analytics where the service can run", () => {
  beforeEach(() => {
    cloudFake.analytics.events = [];
  });

  it("loads nothing before the first call, then runs early calls in order once loaded", async () => {
    expect(cloudFake.analytics.obtained).toBe(0);
    expect(trackScreen("auth")).toBeUndefined();
    setAnalyticsUser("uid-1");
    trackEvent("login", { method: "email" });
    setAnalyticsUser(null);
    expect(cloudFake.analytics.events).toEqual([]);
    await settle();
    expect(cloudFake.analytics.obtained).toBe(1);
    expect(cloudFake.analytics.userProperties).toEqual({ platform: "desktop" });
    expect(cloudFake.analytics.events).toEqual([
      { name: "screen_view", params: { firebase_screen: "auth", firebase_screen_class: "auth" } },
      { name: "login", params: { method: "email" } },
    ]);
    expect(cloudFake.analytics.userIds).toEqual(["uid-1", null]);
    trackEvent("logout");
    await settle();
    expect(cloudFake.analytics.obtained).toBe(1);
    expect(cloudFake.analytics.events.at(-1)).toEqual({ name: "logout" });
  });

  it.each([
    ["a TypeError with a long message", new TypeError("x".repeat(150)), true, `TypeError: ${"x".repeat(89)}`],
    ["a plain text", "update endpoint unreachable", false, "update endpoint unreachable"],
    ["a long plain text", "y".repeat(120), false, "y".repeat(100)],
    ["a number", 42, false, "42"],
    ["null", null, false, "null"],
    ["an object that cannot become text", Object.create(null), false, "unknown error"],
  ])("trackException of %s", async (_, error, fatal, description) => {
    trackException(error, fatal);
    await settle();
    expect(cloudFake.analytics.events).toEqual([{ name: "exception", params: { description, fatal } }]);
    expect(description.length).toBeLessThanOrEqual(100);
  });

  it("a failure while logging stays inside analytics", async () => {
    const log = vi.spyOn(cloudFake.analytics.events, "push").mockImplementation(() => {
      throw new Error("delivery broke");
    });
    expect(() => trackEvent("login", { method: "google" })).not.toThrow();
    await settle();
    log.mockRestore();
  });

  it("the global handlers report uncaught errors as fatal and rejections as not", async () => {
    const remove = installGlobalErrorHandlers();
    window.dispatchEvent(new ErrorEvent("error", { error: new RangeError("bad index"), message: "ignored" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = Object.assign(new Event("unhandledrejection"), { reason: "Command plugin:window|close not found" });
    window.dispatchEvent(rejection);
    remove();
    window.dispatchEvent(new ErrorEvent("error", { message: "after removal" }));
    await settle();
    expect(cloudFake.analytics.events.map((e) => e.params)).toEqual([
      { description: "RangeError: bad index", fatal: true },
      { description: "Script error.", fatal: true },
      { description: "Command plugin:window|close not found", fatal: false },
    ]);
  });
});
