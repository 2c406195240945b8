/**
 * Checks the build settings before anything is built, so that a mistyped
 * setting stops the build instead of producing a page that cannot sign in.
 */
export function checkBuildSettings(env: Record<string, string | undefined>): void {
  const raw = env.VITE_FIREBASE_CONFIG;
  if (raw) {
    let parsed: unknown;
    try {
      parsed = JSON.parse(raw);
    } catch (e) {
      throw new Error(`VITE_FIREBASE_CONFIG is not valid JSON: ${(e as Error).message}`, { cause: e });
    }
    const cfg = parsed as Record<string, unknown> | null;
    if (!cfg || typeof cfg !== "object" || Array.isArray(cfg)) {
      throw new Error("VITE_FIREBASE_CONFIG must be a JSON object");
    }
    for (const field of ["apiKey", "projectId", "appId"]) {
      if (typeof cfg[field] !== "string" || cfg[field] === "") {
        throw new Error(`VITE_FIREBASE_CONFIG lacks "${field}"`);
      }
    }
  }
  const api = env.VITE_API_BASE;
  if (api && !/^https?:\/\/[^/]+.*\/api$/.test(api)) {
    throw new Error(`VITE_API_BASE must be an http(s) address ending in "/api", got ${api}`);
  }
  const authUrl = env.VITE_AUTH_EMULATOR_URL;
  if (authUrl && !/^https?:\/\/[^/]+\/?$/.test(authUrl)) {
    throw new Error(`VITE_AUTH_EMULATOR_URL must look like http://127.0.0.1:8790, got ${authUrl}`);
  }
  const fsHost = env.VITE_FIRESTORE_EMULATOR;
  if (fsHost && !/^[^:/\s]+:\d+$/.test(fsHost)) {
    throw new Error(`VITE_FIRESTORE_EMULATOR must be host:port, got ${fsHost}`);
  }
  const fonts = env.VITE_FONTS_URL;
  if (fonts && !/^https?:\/\//.test(fonts)) {
    throw new Error(`VITE_FONTS_URL must be an http(s) address, got ${fonts}`);
  }
  const flags = env.VITE_FLAG_IMAGE_URL;
  if (flags && (!/^https?:\/\/[^/]+/.test(flags) || !flags.includes("{code}"))) {
    throw new Error(`VITE_FLAG_IMAGE_URL must be an http(s) address holding "{code}", got ${flags}`);
  }
}
