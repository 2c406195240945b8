// Analytics in a release build whose web view cannot run it: jsdom has no
// IndexedDB, so the vendor SDK's own check answers no.
import { expect, it, vi } from "vitest";
import { applyAnalyticsBuildSettings, tagReports } from "../test/shellCloud";

// The SDK's check runs unchanged; the test only counts its calls.
vi.mock("firebase/analytics", async (importOriginal) => {
  const sdk = await importOriginal<typeof import("firebase/analytics")>();
  return { ...sdk, isSupported: vi.fn(sdk.isSupported) };
});

it("where analytics cannot run (no IndexedDB), every call is a silent no-op and nothing is loaded again", async () => {
  const network = applyAnalyticsBuildSettings();
  const { isSupported } = await import("firebase/analytics");
  const analytics = await import("./analytics");
  analytics.trackScreen("auth");
  analytics.setAnalyticsUser("uid-1");
  analytics.trackException(new Error("x"));
  expect(await analytics.loadAnalytics()).toBeNull();
  analytics.trackEvent("login", { method: "email" });
  expect(await analytics.loadAnalytics()).toBeNull();
  expect(isSupported).toHaveBeenCalledTimes(1);
  expect(tagReports()).toBeNull();
  expect(document.querySelectorAll("script")).toHaveLength(0);
  expect(network.requests).toEqual([]);
});
