// Analytics in a build pointed at the local cloud: off, even with an
// analytics stream configured. The account flows report as always, and
// nothing is loaded or fetched for analytics.
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { startShellCloud, tagReports, TEST_MEASUREMENT_ID, type ShellCloud } from "../test/shellCloud";

// The SDK's check runs unchanged; the test only counts its calls.
vi.mock("firebase/analytics", async (importOriginal) => {
  const sdk = await importOriginal<typeof import("firebase/analytics")>();
  return { ...sdk, isSupported: vi.fn(sdk.isSupported), getAnalytics: vi.fn(sdk.getAnalytics) };
});

let sc: ShellCloud;
beforeAll(async () => {
  sc = await startShellCloud({ measurementId: TEST_MEASUREMENT_ID });
});
afterAll(() => sc?.stop());

it("a build against the local cloud never loads analytics, whatever the page reports", async () => {
  const auth = await import("./auth");
  const analytics = await import("./analytics");
  const before = sc.network.requests.length;
  const ada = await sc.addAccount();
  await auth.signInEmail(ada.email, ada.password);
  analytics.trackScreen("create_session");
  analytics.setAnalyticsUser(ada.uid);
  analytics.trackException(new Error("x"), true);
  await auth.signOutUser();
  expect(await analytics.loadAnalytics()).toBeNull();

  const sdk = await import("firebase/analytics");
  expect(sdk.isSupported).not.toHaveBeenCalled();
  expect(sdk.getAnalytics).not.toHaveBeenCalled();
  expect(tagReports()).toBeNull();
  expect(document.querySelectorAll("script")).toHaveLength(0);
  const hosts = new Set(sc.network.requests.slice(before).map((r) => new URL(r.url).host));
  expect([...hosts]).toEqual([new URL(sc.cloud.info.http).host]);
});
