/**
 * The browser and the desktop shell as the audio engine sees them: the web
 * view's microphone and Web Audio, the native bridge's events and commands,
 * the platform test, translation, timers and the clock.
 */
import type { AudioGraphContext, AudioSeams } from "../audio";
import { invoke, listen } from "../bridge";
import { translate, type TranslationKey } from "./i18n";
import { detectPlatform } from "./utils";

/**
 * A Web Audio context. The engine builds on it a script processor of 4,096
 * frames (one input and one output channel) fed by the microphone and pulled
 * by a media-stream destination, so nothing is played aloud. The context
 * fits the engine's view of it except that the engine's block handler reads
 * only `inputBuffer` of the processing event.
 */
function webAudioContext(options?: { sampleRate: number }): AudioGraphContext {
  const ctx = options ? new AudioContext({ sampleRate: options.sampleRate }) : new AudioContext();
  return ctx as unknown as AudioGraphContext;
}

export const browserSeams: AudioSeams = {
  getUserMedia: (request) => navigator.mediaDevices.getUserMedia(request),
  createAudioContext: webAudioContext,
  listen: (event, handler) => listen(event, handler),
  invoke: (command, args) => invoke(command, args),
  platform: detectPlatform,
  translate: (key) => translate(key as TranslationKey),
  setInterval: (callback, ms) => window.setInterval(callback, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
  setTimeout: (callback, ms) => window.setTimeout(callback, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  now: () => performance.now(),
  warn: (...data) => console.warn(...data),
};

/**
 * The web view's local storage, where the session controller keeps records
 * not yet accepted by the database; null where the storage is unavailable.
 */
export function browserLocalStorage(): Pick<Storage, "getItem" | "setItem" | "removeItem"> | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}
