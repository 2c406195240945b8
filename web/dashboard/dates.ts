/**
 * Dates and clock times of the dashboard and the export, in the system's
 * default locale (not the interface language). Formatters are made once per
 * style: a list of a thousand sessions formats two thousand times.
 */

/** Locale and time zone; both default to the system's. Tests pin them. */
export interface DateSettings {
  locale?: string;
  timeZone?: string;
}

const STYLES = {
  /** May 1, 2024 */
  longDate: { year: "numeric", month: "long", day: "numeric" },
  /** 09:30 AM */
  clock: { hour: "2-digit", minute: "2-digit" },
  /** May 1, 9:30 AM */
  listStart: { month: "short", day: "numeric", hour: "numeric", minute: "2-digit" },
} satisfies Record<string, Intl.DateTimeFormatOptions>;

export type DateStyle = keyof typeof STYLES;

const formatters = new Map<string, Intl.DateTimeFormat>();

function formatterFor(style: DateStyle, settings: DateSettings): Intl.DateTimeFormat {
  const key = `${style}|${settings.locale ?? ""}|${settings.timeZone ?? ""}`;
  let formatter = formatters.get(key);
  if (!formatter) {
    formatter = new Intl.DateTimeFormat(settings.locale, { ...STYLES[style], timeZone: settings.timeZone });
    formatters.set(key, formatter);
  }
  return formatter;
}

/** An ISO time in the given style; empty text for a time that does not parse. */
export function formatTime(iso: string, style: DateStyle, settings: DateSettings = {}): string {
  const ms = Date.parse(iso);
  if (Number.isNaN(ms)) return "";
  return formatterFor(style, settings).format(ms);
}
