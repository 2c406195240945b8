import { afterEach, describe, expect, it, vi } from "vitest";
import { classNames, detectPlatform, isMac, isWindows } from "./utils";

describe("classNames", () => {
  it.each([
    [["a", false, "", ["b", { c: true, d: false }]], "a b c"],
    [["card", null, undefined, 0, "wide"], "card wide"],
    [[3, [["x", [{ y: 1 }]]]], "3 x y"],
    [[{ active: true, muted: "" }, []], "active"],
    [[], ""],
  ] as const)("%j gives %j", (parts, expected) => {
    expect(classNames(...(parts as unknown as Parameters<typeof classNames>))).toBe(expected);
  });
});

describe("detectPlatform", () => {
  afterEach(() => vi.unstubAllGlobals());

  const WIN_UA = "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Edg/120.0";
  const MAC_UA = "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15";
  const LINUX_UA = "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)";

  it.each([
    [WIN_UA, "Win32", "windows"],
    [MAC_UA, "MacIntel", "macos"],
    [LINUX_UA, "Linux x86_64", "linux"],
    ["SomeBrowser/1.0", "MacIntel", "macos"],
    [MAC_UA, "", "macos"],
    [WIN_UA, undefined, "windows"],
    // the platform text is tested before the user agent of a later row
    [LINUX_UA, "Win32", "windows"],
    ["Mozilla/5.0 (X11; LINUX x86_64)", "", "linux"],
    ["Mozilla/5.0 (PlayStation; FreeBSD)", "", "unknown"],
  ])("%s / %s gives %s", (userAgent, platform, expected) => {
    vi.stubGlobal("navigator", { userAgent, platform });
    expect(detectPlatform()).toBe(expected);
    expect(isWindows()).toBe(expected === "windows");
    expect(isMac()).toBe(expected === "macos");
  });
});
