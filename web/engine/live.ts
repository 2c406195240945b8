/**
 * The controller and the session saves wired to the real cloud API, the
 * database, the native screen capture, analytics, translation and the
 * live-session flag. The browser's part (the audio engine and local
 * storage) comes from the caller as `PageSeams`; the shell's browser seams
 * hold the real ones.
 */
import type { AudioEngine, TranscribeFn } from "../audio";
import { invoke } from "../bridge";
import { trackEvent, trackException } from "../shell/analytics";
import { API_BASE, currentAccount } from "../shell/cloud";
import { translate } from "../shell/i18n/translate";
import { holdLiveSession } from "../shell/liveSession";
import { createApiClient, type ApiClient } from "./api";
import { CAPTURE_FAILED_MESSAGE, LiveSessionController, askMinutes, type ControllerSeams } from "./controller";
import { SessionSaves, type KeyValueStore } from "./saves";
import { deleteSession as deleteSessionDocument, loadDocChunks, loadSession, saveSession } from "./stores";

/** The client of the configured cloud API for the signed-in account. */
export const apiClient: ApiClient = createApiClient({ apiBase: API_BASE, currentAccount });

/** The signed-in registered account's id, or null. */
export function currentUid(): string | null {
  const account = currentAccount();
  return account && !account.isAnonymous ? account.uid : null;
}

/** What only the browser has: the audio engine and the page's local storage. */
export interface PageSeams {
  createEngine(transcribe: TranscribeFn): AudioEngine;
  storage: KeyValueStore | null;
}

let pageSaves: SessionSaves | null = null;

/** The one set of session savers of this page (its storage is the first caller's). */
function sessionSaves(page: Pick<PageSeams, "storage">): SessionSaves {
  pageSaves ??= new SessionSaves({
    save: saveSession,
    load: loadSession,
    askMinutes: (record, context) => askMinutes(apiClient, record, context),
    currentUid,
    storage: page.storage,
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
export function writeBackSessionJournal(uid: string, page: Pick<PageSeams, "storage">): Promise<void> {
  return sessionSaves(page).writeBack(uid);
}

/**
 * Deletes a listed session: what this page keeps of it goes first (its
 * journal entry and minutes owed; a save of it still in flight is waited
 * for, and none follows), then users/{uid}/sessions/{docId}; so neither a
 * save of this page nor a later write-back brings it back. A database error
 * is passed to the caller.
 */
export async function deleteSession(uid: string, docId: string): Promise<void> {
  await pageSaves?.forget(uid, docId);
  await deleteSessionDocument(uid, docId);
}

async function captureScreen(): Promise<string> {
  const image = await invoke<unknown>("capture_screen");
  if (typeof image !== "string" || image === "") throw new Error(CAPTURE_FAILED_MESSAGE);
  return image;
}

/** A controller for the overlay, with the real services behind it (any seam can be replaced). */
export function createLiveSessionController(
  page: PageSeams,
  overrides: Partial<ControllerSeams> = {},
): LiveSessionController {
  return new LiveSessionController({
    createEngine: page.createEngine,
    api: apiClient,
    loadDocChunks,
    saves: sessionSaves(page),
    currentUid,
    captureScreen,
    trackEvent,
    translate: (key, values) => translate(key, values),
    holdLiveSession,
    clock: {
      now: () => Date.now(),
      monotonic: () => performance.now(),
      setInterval: (callback, ms) => setInterval(callback, ms),
      clearInterval: (handle) => clearInterval(handle as ReturnType<typeof setInterval>),
      setTimeout: (callback, ms) => setTimeout(callback, ms),
    },
    randomUUID: () => crypto.randomUUID(),
    warn: (...data) => console.warn(...data),
    ...overrides,
  });
}
