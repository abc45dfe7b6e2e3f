// Copies the flag of every country the language list can name from the pinned flag-icons package into the page's
// own assets (/flags/{cc}.svg), so the page loads no image from outside.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";
import { flagCountry } from "./src/lists/flags";
import { LANGUAGE_FLAG_CODES, LANGUAGES } from "./src/lists/languages";

export function flagCountries(): string[] {
  const all = new Set([...Object.values(LANGUAGE_FLAG_CODES), ...LANGUAGES.map((l) => flagCountry(l.code))]);
  return [...all].filter((c) => /^[a-z]{2}$/.test(c)).sort();
}

function flagFile(country: string): string | null {
  const pkg = createRequire(import.meta.url).resolve("flag-icons/package.json");
  const file = join(dirname(pkg), "flags", "4x3", `${country}.svg`);
  return existsSync(file) ? file : null;
}

export function bundledFlags(): Plugin {
  return {
    name: "voxantra-flags",
    generateBundle() {
      for (const country of flagCountries()) {
        const file = flagFile(country);
        if (file) this.emitFile({ type: "asset", fileName: `flags/${country}.svg`, source: readFileSync(file) });
      }
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const m = /^\/flags\/([a-z]{2})\.svg$/.exec(req.url ?? "");
        const file = m && flagCountries().includes(m[1]) ? flagFile(m[1]) : null;
        if (!file) return next();
        res.setHeader("Content-Type", "image/svg+xml");
        res.end(readFileSync(file));
      });
    },
  };
}
