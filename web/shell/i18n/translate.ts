/**
 * The interface language without React: the current language and its
 * storage, `translate`, and the listeners that follow a change. The engine
 * and the audio pipeline import this module; the screens import `./index`,
 * which adds `useLanguage` and the account's preference.
 */
import type { TranslatedKey } from "./keys";
import { UI_LANGUAGES, type UiLanguage } from "./languages";
import { TRANSLATIONS } from "./translations";

export { UI_LANGUAGES, type UiLanguage } from "./languages";

/** Every text the page looks up: the table's keys, and one text shown in English only. */
export type TranslationKey = TranslatedKey | "Installing update…";

/** Values of `{name}` placeholders; a missing, undefined or null value leaves its placeholder as written. */
export type PlaceholderValues = Readonly<Record<string, string | number | boolean | null | undefined>>;

export const LANGUAGE_STORAGE_KEY = "app_language_code_v1";

let currentLanguage: UiLanguage = "en";
const languageListeners = new Set<() => void>();

function isUiLanguage(code: string): code is UiLanguage {
  return (UI_LANGUAGES as readonly string[]).includes(code);
}

/** The first two letters, lower-cased, when they name an interface language; else "en". */
export function normalizeLanguage(value?: string | null): UiLanguage {
  if (typeof value !== "string" || value.length < 2) return "en";
  const code = value.slice(0, 2).toLowerCase();
  return isUiLanguage(code) ? code : "en";
}

/** Local storage that is missing or throws counts as empty. */
function readStoredLanguage(): string | null {
  try {
    return window.localStorage.getItem(LANGUAGE_STORAGE_KEY);
  } catch {
    return null;
  }
}

function storeLanguage(code: UiLanguage): void {
  try {
    window.localStorage.setItem(LANGUAGE_STORAGE_KEY, code);
  } catch {
    /* the language still applies for this run */
  }
}

function applyToDocument(code: UiLanguage): void {
  const root = document.documentElement;
  root.lang = code;
  root.dir = code === "ar" ? "rtl" : "ltr";
}

export function getLanguage(): UiLanguage {
  return currentLanguage;
}

/** Switches the interface language, stores it and tells every follower. */
export function setLanguage(code: UiLanguage): void {
  if (code === currentLanguage) return;
  currentLanguage = code;
  storeLanguage(code);
  applyToDocument(code);
  for (const listener of [...languageListeners]) listener();
}

/** Calls `listener` after every change of the language; returns the unsubscribe function. */
export function subscribeLanguage(listener: () => void): () => void {
  languageListeners.add(listener);
  return () => {
    languageListeners.delete(listener);
  };
}

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * The current language's text for an English key (the key itself when there
 * is no entry), with `{name}` placeholders replaced literally, in one pass.
 */
export function translate(key: TranslationKey, values?: PlaceholderValues): string {
  let text: string = key;
  if (currentLanguage !== "en") {
    const table = TRANSLATIONS[currentLanguage] as Readonly<Record<string, string>>;
    if (Object.hasOwn(table, key)) text = table[key];
  }
  if (!values) return text;
  const names = Object.keys(values).filter((name) => values[name] !== undefined && values[name] !== null);
  if (names.length === 0) return text;
  const pattern = new RegExp(`\\{(${names.map(escapeRegExp).join("|")})\\}`, "g");
  return text.replace(pattern, (_match, name: string) => String(values[name]));
}

/**
 * Sets the language the page starts in: the stored choice, else the system
 * language. The computed value is not stored.
 */
export function initLanguage(): UiLanguage {
  const stored = readStoredLanguage();
  const source = stored ?? (typeof navigator !== "undefined" ? navigator.language : "");
  currentLanguage = normalizeLanguage(source);
  applyToDocument(currentLanguage);
  return currentLanguage;
}
