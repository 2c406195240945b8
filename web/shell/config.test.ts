import { describe, expect, it } from "vitest";
import { analyticsEnabled } from "./config";

describe("analytics runs only for a real project with an analytics stream", () => {
  const local = { host: "127.0.0.1", port: 8790 };
  it.each([
    ["a measurement id, the real cloud", { measurementId: "G-ABC123" }, null, null, true],
    ["no measurement id", {}, null, null, false],
    ["a blank measurement id", { measurementId: " " }, null, null, false],
    ["the local cloud's account service", { measurementId: "G-ABC123" }, "http://127.0.0.1:8790", null, false],
    ["the local cloud's database", { measurementId: "G-ABC123" }, null, local, false],
  ])("%s", (_, config, auth, firestore, expected) => {
    expect(analyticsEnabled(config, auth, firestore)).toBe(expected);
  });
});
