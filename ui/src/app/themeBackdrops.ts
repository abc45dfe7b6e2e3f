// The colour each theme puts behind the whole page (`--bg-void`, the body's background), read from the themes'
// stylesheet at build time. The host paints the window in the stored theme's colour until the page paints itself, so
// a dark theme does not open on a white window.

/** Each theme's backdrop as "#rrggbb", from the themes' stylesheet text; throws when a theme has none. */
export function themeBackdrops(css: string, themes: readonly string[]): Record<string, string> {
  const backdrops: Record<string, string> = {};
  for (const theme of themes) {
    const blocks = css.matchAll(new RegExp(`html\\[data-theme="${theme}"\\]\\s*\\{([^}]*)\\}`, "g"));
    const color = [...blocks]
      .map((block) => /--bg-void:\s*(#[0-9a-fA-F]{6})\s*;/.exec(block[1])?.[1])
      .find((c) => c !== undefined);
    if (!color) throw new Error(`the theme ${theme} has no --bg-void colour of the form #rrggbb`);
    backdrops[theme] = color.toLowerCase();
  }
  return backdrops;
}
