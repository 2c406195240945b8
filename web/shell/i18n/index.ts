/**
 * The interface language for the screens: everything of `./translate`, plus
 * `useLanguage` and the account's language preference, which the desktop
 * reads but never writes.
 */
import { useSyncExternalStore } from "react";
import { onAccountStateChanged, readDocument } from "../cloud";
import { getLanguage, normalizeLanguage, setLanguage, subscribeLanguage, type UiLanguage } from "./translate";

export * from "./translate";
export { TRANSLATIONS } from "./translations";
export { TRANSLATED_KEYS, type TranslatedKey, type TranslationTable } from "./keys";

/** The current language; the calling component re-renders whenever it changes. */
export function useLanguage(): UiLanguage {
  return useSyncExternalStore(subscribeLanguage, getLanguage, getLanguage);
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
