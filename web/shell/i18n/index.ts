/**
 * The interface language: the translation tables, the current language and
 * its storage, `translate`, `useLanguage`, and the account's language
 * preference, which the desktop reads but never writes.
 */
import { useSyncExternalStore } from "react";
import { onAccountStateChanged, readDocument } from "../cloud";
import { TRANSLATIONS } from "./translations";
import { UI_LANGUAGES, type UiLanguage } from "./languages";

export { TRANSLATIONS } from "./translations";
export { TRANSLATED_KEYS, type TranslatedKey, type TranslationTable } from "./keys";

export { UI_LANGUAGES, type UiLanguage } from "./languages";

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

/** Switches the interface language, stores it and re-renders every follower. */
export function setLanguage(code: UiLanguage): void {
  if (code === currentLanguage) return;
  currentLanguage = code;
  storeLanguage(code);
  applyToDocument(code);
  for (const listener of [...languageListeners]) listener();
}

type PlaceholderValues = Readonly<Record<string, string | number | boolean | null | undefined>>;

function escapeRegExp(text: string): string {
  return text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

/**
 * The current language's text for an English key (the key itself when there
 * is no entry), with `{name}` placeholders replaced literally, in one pass.
 */
export function translate(key: string, values?: PlaceholderValues): string {
  let text = key;
  if (currentLanguage !== "en") {
    const table = TRANSLATIONS[currentLanguage] as Readonly<Record<string, string>>;
    if (Object.hasOwn(table, key)) text = table[key];
  }
  if (!values) return text;
  const names = Object.keys(values);
  if (names.length === 0) return text;
  const pattern = new RegExp(`\\{(${names.map(escapeRegExp).join("|")})\\}`, "g");
  return text.replace(pattern, (_match, name: string) => String(values[name]));
}

function subscribe(listener: () => void): () => void {
  languageListeners.add(listener);
  return () => {
    languageListeners.delete(listener);
  };
}

/** The current language; the calling component re-renders whenever it changes. */
export function useLanguage(): UiLanguage {
  return useSyncExternalStore(subscribe, getLanguage, getLanguage);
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

/**
 * Applies the account's language preference (users/{uid}/prefs/web, field
 * "language") at every registered account state. A read that completes after
 * the account state has changed again is ignored. Returns the unsubscribe
 * function; the page itself never calls it.
 */
export function startLanguagePreferenceSync(): () => void {
  let generation = 0;
  return onAccountStateChanged((account) => {
    const mine = ++generation;
    if (!account || account.isAnonymous) return;
    readDocument(["users", account.uid, "prefs", "web"]).then(
      (data) => {
        if (mine !== generation) return;
        const language = data?.language;
        if (typeof language === "string" && language !== "") setLanguage(normalizeLanguage(language));
      },
      () => {
        /* a failed read keeps the current language */
      },
    );
  });
}
