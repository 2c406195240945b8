import { expect, it, vi } from "vitest";
import { cloudFake } from "./__mocks__/cloud";
import { setAnalyticsUser, trackEvent, trackException, trackScreen } from "./analytics";

vi.mock("./cloud");

it("where analytics cannot run (no IndexedDB), every call is a silent no-op and nothing is loaded again", async () => {
  cloudFake.analytics.supported = false;
  trackScreen("auth");
  setAnalyticsUser("uid-1");
  trackException(new Error("x"));
  await new Promise((resolve) => setTimeout(resolve, 0));
  cloudFake.analytics.supported = true;
  trackEvent("login", { method: "email" });
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(cloudFake.analytics.obtained).toBe(0);
  expect(cloudFake.analytics.events).toEqual([]);
  expect(cloudFake.analytics.userIds).toEqual([]);
});
