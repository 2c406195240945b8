/**
 * The browser and the desktop shell as the audio engine sees them: the web
 * view's microphone and Web Audio, the native bridge's events and commands,
 * the platform test, translation, timers and the clock.
 */
import { AmbientTranscriber, type AudioGraphContext, type AudioSeams } from "../audio";
import type { PageSeams } from "../engine";
import { invoke, listen } from "../bridge";
import { translate, type TranslationKey } from "../shell/i18n";
import { detectPlatform } from "../shell/utils";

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

/**
 * The microphone, asked for only while the web view lists one: WebKit writes
 * every constraint of a request it has no device for to the terminal. Without
 * one the request fails as the web view's own would.
 */
const getUserMedia: AudioSeams["getUserMedia"] = async (request) => {
  const devices = await navigator.mediaDevices.enumerateDevices().catch(() => null);
  if (devices !== null && !devices.some((device) => device.kind === "audioinput")) {
    throw new DOMException("Requested device not found", "NotFoundError");
  }
  return navigator.mediaDevices.getUserMedia(request);
};

export const browserSeams: AudioSeams = {
  getUserMedia,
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

/** The web view's local storage; null where it is unavailable. */
function browserLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/**
 * The browser's part of a live session: the real audio engine, and the
 * local storage where records not yet accepted by the database wait.
 */
export const browserSessionSeams: PageSeams = {
  createEngine: (transcribe) => new AmbientTranscriber(transcribe, browserSeams),
  get storage() {
    return browserLocalStorage();
  },
};
