// Asks for the font files of the first screen from the page shell itself, so they have arrived by the time the
// script first lays the page out: laid out while they still load, every text run goes through the system's font
// fallback first (slow), and the page is laid out and painted again when each one arrives.
import type { Plugin } from "vite";

// The faces the first screen draws with (the main screen's text, its buttons and the session clock); the others
// load when something first needs them.
export const FIRST_SCREEN_FONTS = [
  "outfit-latin-400-normal",
  "outfit-latin-500-normal",
  "outfit-latin-600-normal",
  "jetbrains-mono-latin-400-normal",
] as const;

/** The preload links for the built font files in `fileNames`; throws when a face of the first screen is missing. */
export function fontPreloadLinks(fileNames: readonly string[]): string[] {
  return FIRST_SCREEN_FONTS.map((face) => {
    const file = fileNames.find((f) => new RegExp(`^assets/${face}-[\\w-]+\\.woff2$`).test(f));
    if (!file) throw new Error(`no built font file for ${face}`);
    return `<link rel="preload" href="/${file}" as="font" type="font/woff2" crossorigin>`;
  });
}

export function firstScreenFontPreloads(): Plugin {
  return {
    name: "voxantra-font-preloads",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        const links = fontPreloadLinks(Object.keys(ctx.bundle ?? {}));
        // Before the title: ahead of the script and the stylesheet, which the first layout waits for anyway.
        return html.replace("<title>", `${links.join("\n    ")}\n    <title>`);
      },
    },
  };
}
