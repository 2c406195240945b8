import { describe, expect, it } from "vitest";
import { checkBuildSettings } from "../buildSettings.ts";

const CONFIG = JSON.stringify({ apiKey: "k", projectId: "demo-quorix", appId: "1:0:web:0" });

describe("build settings", () => {
  it("accepts no settings, and a full local-cloud set", () => {
    expect(() => checkBuildSettings({})).not.toThrow();
    expect(() =>
      checkBuildSettings({
        VITE_FIREBASE_CONFIG: CONFIG,
        VITE_API_BASE: "http://127.0.0.1:8790/api",
        VITE_AUTH_EMULATOR_URL: "http://127.0.0.1:8790",
        VITE_FIRESTORE_EMULATOR: "127.0.0.1:8790",
        VITE_FONTS_URL: "https://fonts.example/css2?family=DM+Sans",
        VITE_FLAG_IMAGE_URL: "https://flags.example/w{width}/{code}.png",
      }),
    ).not.toThrow();
  });

  it.each([
    ["config that is not JSON", { VITE_FIREBASE_CONFIG: "{apiKey: k}" }, /not valid JSON/],
    ["config that is a list", { VITE_FIREBASE_CONFIG: "[]" }, /JSON object/],
    ["config without an app id", { VITE_FIREBASE_CONFIG: '{"apiKey":"k","projectId":"p"}' }, /appId/],
    ["an API base without /api", { VITE_API_BASE: "https://api.example" }, /ending in "\/api"/],
    ["an emulator URL with a path", { VITE_AUTH_EMULATOR_URL: "http://127.0.0.1:8790/auth" }, /EMULATOR_URL/],
    ["a database emulator without a port", { VITE_FIRESTORE_EMULATOR: "127.0.0.1" }, /host:port/],
    ["a font address that is not http", { VITE_FONTS_URL: "javascript:alert(1)" }, /FONTS_URL/],
    ["a flag address without {code}", { VITE_FLAG_IMAGE_URL: "https://flags.example/us.png" }, /FLAG_IMAGE_URL/],
    ["a flag address that is not http", { VITE_FLAG_IMAGE_URL: "data:image/png;{code}" }, /FLAG_IMAGE_URL/],
  ])("refuses %s", (_, env, message) => {
    expect(() => checkBuildSettings(env)).toThrow(message);
  });
});
