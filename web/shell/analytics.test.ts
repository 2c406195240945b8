// Analytics in a release build, where the service runs: the real cloud module
// and the vendor's analytics SDK, up to the Google tag's data layer. Nothing
// leaves the machine: the SDK's request for its stream configuration fails at
// the network switch, and the SDK falls back to the build's measurement id.
import { waitFor } from "@testing-library/react";
import { beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { applyAnalyticsBuildSettings, tagReports, TEST_MEASUREMENT_ID, type NetworkSwitch } from "../test/shellCloud";

// jsdom has no IndexedDB, so the SDK's own check would always say no; the
// browsers the program runs in have it. The rest of the SDK runs unchanged.
vi.mock("firebase/analytics", async (importOriginal) => ({
  ...(await importOriginal<typeof import("firebase/analytics")>()),
  isSupported: async () => true,
}));

let network: NetworkSwitch;
let analytics: typeof import("./analytics");

beforeAll(async () => {
  network = applyAnalyticsBuildSettings();
  analytics = await import("./analytics");
  // The SDK warns about the missing IndexedDB and the refused configuration request.
  (await import("firebase/app")).setLogLevel("silent");
});

const tagScripts = () =>
  document.querySelectorAll(`script[src*="googletagmanager.com/gtag/js"][src*="${TEST_MEASUREMENT_ID}"]`);
const outside = () =>
  network.requests.filter((r) => !r.url.startsWith("http://127.0.0.1")).map((r) => new URL(r.url).host);

describe("analytics where the service can run", () => {
  let mark = 0;
  beforeEach(() => {
    mark = tagReports()?.length ?? 0;
  });
  /** Reports handed to the tag since this test began. */
  const since = () => (tagReports() ?? []).slice(mark);
  const eventsSince = () => since().filter((r) => "event" in r);

  it("loads nothing before the first call, then runs early calls in order once loaded", async () => {
    expect(tagReports()).toBeNull();
    expect(tagScripts()).toHaveLength(0);
    expect(network.requests).toEqual([]);

    expect(analytics.trackScreen("auth")).toBeUndefined();
    analytics.setAnalyticsUser("uid-1");
    analytics.trackEvent("login", { method: "email" });
    analytics.setAnalyticsUser(null);
    expect(tagReports() ?? []).toEqual([]);

    await waitFor(() => expect(since().filter((r) => "userId" in r)).toHaveLength(2));
    await waitFor(() => expect(eventsSince()).toHaveLength(2));
    const reports = since();
    expect(reports.filter((r) => "event" in r)).toEqual([
      { event: "screen_view", params: { firebase_screen: "auth", firebase_screen_class: "auth" } },
      { event: "login", params: { method: "email" } },
    ]);
    expect(reports.filter((r) => "userId" in r)).toEqual([{ userId: "uid-1" }, { userId: null }]);
    expect(reports.filter((r) => "userProperties" in r)).toEqual([{ userProperties: { platform: "desktop" } }]);

    analytics.trackEvent("logout");
    await waitFor(() => expect(eventsSince().at(-1)).toEqual({ event: "logout", params: {} }));
    // One service for the run: one tag script, one attempt at the stream configuration.
    expect(tagScripts()).toHaveLength(1);
    expect(outside()).toEqual(["firebase.googleapis.com"]);
  });

  it.each([
    ["a TypeError with a long message", new TypeError("x".repeat(150)), true, `TypeError: ${"x".repeat(89)}`],
    ["a plain text", "update endpoint unreachable", false, "update endpoint unreachable"],
    ["a long plain text", "y".repeat(120), false, "y".repeat(100)],
    ["a number", 42, false, "42"],
    ["null", null, false, "null"],
    ["an object that cannot become text", Object.create(null), false, "unknown error"],
  ])("trackException of %s", async (_, error, fatal, description) => {
    analytics.trackException(error, fatal);
    await waitFor(() => expect(eventsSince()).toEqual([{ event: "exception", params: { description, fatal } }]));
    expect(description.length).toBeLessThanOrEqual(100);
  });

  it("a failure while logging stays inside analytics", async () => {
    const layer = (window as unknown as { dataLayer: unknown[] }).dataLayer;
    const push = vi.spyOn(layer, "push").mockImplementation(() => {
      throw new Error("delivery broke");
    });
    expect(() => analytics.trackEvent("login", { method: "google" })).not.toThrow();
    await waitFor(() => expect(push).toHaveBeenCalled());
    push.mockRestore();
    analytics.trackEvent("logout");
    await waitFor(() => expect(eventsSince()).toEqual([{ event: "logout", params: {} }]));
  });

  it("the global handlers report uncaught errors as fatal and rejections as not", async () => {
    const remove = analytics.installGlobalErrorHandlers();
    window.dispatchEvent(new ErrorEvent("error", { error: new RangeError("bad index"), message: "ignored" }));
    window.dispatchEvent(new ErrorEvent("error", { message: "Script error." }));
    const rejection = Object.assign(new Event("unhandledrejection"), {
      reason: "Command plugin:window|close not found",
    });
    window.dispatchEvent(rejection);
    remove();
    window.dispatchEvent(new ErrorEvent("error", { message: "after removal" }));
    analytics.trackEvent("marker");
    await waitFor(() => expect(eventsSince().at(-1)).toEqual({ event: "marker", params: {} }));
    expect(eventsSince().map((r) => ("params" in r ? r.params : null))).toEqual([
      { description: "RangeError: bad index", fatal: true },
      { description: "Script error.", fatal: true },
      { description: "Command plugin:window|close not found", fatal: false },
      {},
    ]);
  });
});
