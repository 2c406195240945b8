import type { TranslationTable } from "./keys";
import type { UiLanguage } from "./languages";
import zh from "./zh";
import hi from "./hi";
import es from "./es";
import fr from "./fr";
import de from "./de";
import ru from "./ru";
import pt from "./pt";
import it from "./it";
import ro from "./ro";
import nl from "./nl";
import ar from "./ar";

/** The table of every language but English, whose texts are the keys themselves. */
export const TRANSLATIONS: Readonly<Record<Exclude<UiLanguage, "en">, TranslationTable>> = {
  zh,
  hi,
  es,
  fr,
  de,
  ru,
  pt,
  it,
  ro,
  nl,
  ar,
};
