// Writes backdrops.json beside the built page: each theme's backdrop colour, for the host to paint the window with
// before the page's first picture.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import type { Plugin } from "vite";
import { themeBackdrops } from "./src/app/themeBackdrops";
import { THEMES } from "./src/settings/uiConfig";

const THEMES_CSS = fileURLToPath(new URL("./src/styles/themes.css", import.meta.url));

export function themeBackdropsFile(): Plugin {
  return {
    name: "voxantra-theme-backdrops",
    apply: "build",
    generateBundle() {
      const backdrops = themeBackdrops(readFileSync(THEMES_CSS, "utf8"), THEMES);
      this.emitFile({ type: "asset", fileName: "backdrops.json", source: JSON.stringify(backdrops) });
    },
  };
}
