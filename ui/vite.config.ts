import { defineConfig } from "vitest/config";
import { bundledFlags } from "./flags.plugin";
import { firstScreenInShell } from "./firstScreen.plugin";
import { firstScreenFontPreloads } from "./fontPreload.plugin";
import { themeBackdropsFile } from "./backdrops.plugin";

// The build output is packed into the executable and served from the app's own origin: no inlined data: URLs
// (the page's policy and the font faces want real files), no module preload polyfill script.
export default defineConfig({
  base: "/",
  plugins: [bundledFlags(), firstScreenFontPreloads(), firstScreenInShell(), themeBackdropsFile()],
  esbuild: { jsx: "automatic" },
  server: { port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
  },
});
