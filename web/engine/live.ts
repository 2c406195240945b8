/**
 * The controller and the session saves wired to the real page: the audio
 * engine, the cloud API, the database, the native screen capture, local
 * storage, analytics, translation and the live-session flag.
 */
import { AmbientTranscriber } from "../audio";
import { invoke } from "../bridge";
import { trackEvent, trackException } from "../shell/analytics";
import { browserLocalStorage, browserSeams } from "../shell/browserSeams";
import { currentAccount } from "../shell/cloud";
import { translate, type TranslationKey } from "../shell/i18n";
import { holdLiveSession } from "../shell/liveSession";
import { apiClient } from "./api";
import { CAPTURE_FAILED_MESSAGE, LiveSessionController, type ControllerSeams } from "./controller";
import { SessionSaves } from "./saves";
import { loadDocChunks, saveSession } from "./stores";

/** The signed-in registered account's id, or null. */
export function currentUid(): string | null {
  const account = currentAccount();
  return account && !account.isAnonymous ? account.uid : null;
}

let pageSaves: SessionSaves | null = null;

/** The one set of session savers of this page. */
export function sessionSaves(): SessionSaves {
  pageSaves ??= new SessionSaves({
    save: saveSession,
    currentUid,
    storage: browserLocalStorage(),
    setTimeout: (callback, ms) => setTimeout(callback, ms),
    warn: (...data) => console.warn(...data),
    trackException: (error) => trackException(error, false),
  });
  return pageSaves;
}

/**
 * Writes the session records that this page (or an earlier run) could not
 * save for `uid`; call it whenever that account is signed in.
 */
export function writeBackSessionJournal(uid: string): Promise<void> {
  return sessionSaves().writeBack(uid);
}

async function captureScreen(): Promise<string> {
  const image = await invoke<unknown>("capture_screen");
  if (typeof image !== "string" || image === "") throw new Error(CAPTURE_FAILED_MESSAGE);
  return image;
}

/** A controller for the overlay, with the real page behind it (any seam can be replaced). */
export function createLiveSessionController(overrides: Partial<ControllerSeams> = {}): LiveSessionController {
  return new LiveSessionController({
    createEngine: (transcribe) => new AmbientTranscriber(transcribe, browserSeams),
    api: apiClient,
    loadDocChunks,
    saves: sessionSaves(),
    currentUid,
    captureScreen,
    trackEvent,
    translate: (key, values) => translate(key as TranslationKey, values),
    holdLiveSession,
    clock: {
      now: () => Date.now(),
      monotonic: () => performance.now(),
      setInterval: (callback, ms) => setInterval(callback, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
    },
    randomUUID: () => crypto.randomUUID(),
    warn: (...data) => console.warn(...data),
    ...overrides,
  });
}
