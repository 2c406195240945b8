/**
 * Where flag pictures come from. By default the page carries its own: the
 * twelve flags of the language list, bundled from the flag-icons package as
 * files of the built page, so showing a flag sends no request out. The build
 * setting VITE_FLAG_IMAGE_URL switches to an outside flag-image service: an
 * address with "{code}" (two-letter lower-case country code) and "{width}"
 * (40, and 80 on high-density screens), e.g.
 * https://flagcdn.com/w{width}/{code}.png
 */
import flagCn from "flag-icons/flags/4x3/cn.svg";
import flagDe from "flag-icons/flags/4x3/de.svg";
import flagEs from "flag-icons/flags/4x3/es.svg";
import flagFr from "flag-icons/flags/4x3/fr.svg";
import flagIn from "flag-icons/flags/4x3/in.svg";
import flagIt from "flag-icons/flags/4x3/it.svg";
import flagNl from "flag-icons/flags/4x3/nl.svg";
import flagPt from "flag-icons/flags/4x3/pt.svg";
import flagRo from "flag-icons/flags/4x3/ro.svg";
import flagRu from "flag-icons/flags/4x3/ru.svg";
import flagSa from "flag-icons/flags/4x3/sa.svg";
import flagUs from "flag-icons/flags/4x3/us.svg";

const BUNDLED: Readonly<Record<string, string>> = {
  us: flagUs,
  cn: flagCn,
  in: flagIn,
  es: flagEs,
  fr: flagFr,
  de: flagDe,
  ru: flagRu,
  pt: flagPt,
  it: flagIt,
  ro: flagRo,
  nl: flagNl,
  sa: flagSa,
};

export interface FlagSource {
  src: string;
  srcSet?: string;
}

function fromService(template: string, country: string, width: number): string {
  return template.replaceAll("{code}", encodeURIComponent(country)).replaceAll("{width}", String(width));
}

/**
 * The picture of a country's flag: the outside service's when one is set,
 * else the bundled one (empty for a country the page does not carry).
 */
export function flagSource(country: string, template = import.meta.env.VITE_FLAG_IMAGE_URL): FlagSource {
  const code = country.toLowerCase();
  if (template) {
    return { src: fromService(template, code, 40), srcSet: `${fromService(template, code, 80)} 2x` };
  }
  return { src: Object.hasOwn(BUNDLED, code) ? BUNDLED[code] : "" };
}
