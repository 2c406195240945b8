/** One spoken language of the create-session screen. */
export interface LanguageOption {
  /** The English name handed over in the session configuration. */
  value: string;
  /** Shown as is, in every interface language. */
  label: string;
  /** Two-letter lower-case country code of its flag. */
  country: string;
}

export const LANGUAGE_OPTIONS: readonly LanguageOption[] = [
  { value: "English", label: "English", country: "us" },
  { value: "Chinese", label: "中文 (Chinese)", country: "cn" },
  { value: "Hindi", label: "हिन्दी (Hindi)", country: "in" },
  { value: "Spanish", label: "Español (Spanish)", country: "es" },
  { value: "French", label: "Français (French)", country: "fr" },
  { value: "German", label: "Deutsch (German)", country: "de" },
  { value: "Russian", label: "Русский (Russian)", country: "ru" },
  { value: "Portuguese", label: "Português (Portuguese)", country: "pt" },
  { value: "Italian", label: "Italiano (Italian)", country: "it" },
  { value: "Romanian", label: "Română (Romanian)", country: "ro" },
  { value: "Dutch", label: "Nederlands (Dutch)", country: "nl" },
  { value: "Arabic", label: "العربية (Arabic)", country: "sa" },
];

/** The option of a value; any other value shows as English. */
export function languageOption(value: string): LanguageOption {
  return LANGUAGE_OPTIONS.find((option) => option.value === value) ?? LANGUAGE_OPTIONS[0];
}
