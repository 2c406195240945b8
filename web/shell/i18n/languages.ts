/** The interface languages, in this order; only "ar" is written right to left. */
export const UI_LANGUAGES = ["en", "zh", "hi", "es", "fr", "de", "ru", "pt", "it", "ro", "nl", "ar"] as const;
export type UiLanguage = (typeof UI_LANGUAGES)[number];
