/** A part of a class list: a name, a nested list, or a map of name to condition. */
export type ClassPart = string | number | null | undefined | false | ClassPart[] | Record<string, unknown>;

/** Joins conditional CSS class names with single spaces. */
export function classNames(...parts: ClassPart[]): string {
  const names: string[] = [];
  const add = (part: ClassPart): void => {
    if (!part) return;
    if (typeof part === "string" || typeof part === "number") {
      names.push(String(part));
    } else if (Array.isArray(part)) {
      part.forEach(add);
    } else if (typeof part === "object") {
      for (const [name, condition] of Object.entries(part)) if (condition) names.push(name);
    }
  };
  parts.forEach(add);
  return names.join(" ");
}

export type PlatformId = "macos" | "windows" | "linux" | "unknown";

/** The machine's platform, from the web view's user agent and platform texts. */
export function detectPlatform(): PlatformId {
  const nav = typeof navigator === "undefined" ? undefined : navigator;
  const ua = (nav?.userAgent ?? "").toLowerCase();
  const platform = (nav?.platform ?? "").toLowerCase();
  if (platform.includes("mac") || ua.includes("mac os")) return "macos";
  if (platform.includes("win") || ua.includes("windows")) return "windows";
  if (platform.includes("linux") || ua.includes("linux")) return "linux";
  return "unknown";
}

export function isMac(): boolean {
  return detectPlatform() === "macos";
}

export function isWindows(): boolean {
  return detectPlatform() === "windows";
}
