import { defineConfig } from "vitest/config";

// The in-engine checks of the renderers as one script, for the window tests only; never part of the shipped page.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  publicDir: false,
  build: {
    outDir: "dist-test",
    emptyOutDir: true,
    target: "es2022",
    lib: {
      entry: "src/render/runner/rendererChecks.ts",
      formats: ["iife"],
      name: "voxantraRendererChecks",
      fileName: () => "renderer-checks.js",
    },
  },
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
});
