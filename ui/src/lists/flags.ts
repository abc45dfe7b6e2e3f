import { LANGUAGE_FLAG_CODES } from "./languages";

// The country whose flag stands for a language: the map's entry, else the code up to its first "-".
export function flagCountry(code: string): string {
  return LANGUAGE_FLAG_CODES[code] ?? code.split("-")[0];
}

// Where the page's own copy of a country's flag lives; none for anything but two lower-case letters.
export function flagPath(country: string): string | null {
  return /^[a-z]{2}$/.test(country) ? `/flags/${country}.svg` : null;
}
