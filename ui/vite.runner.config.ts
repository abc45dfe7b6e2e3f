import { defineConfig } from "vitest/config";

// Scripts run inside the page by the window tests and the benchmark, one file each; never part of the shipped page.
//   vite build --config vite.runner.config.ts               the renderers' in-engine checks  → dist-test/
//   vite build --config vite.runner.config.ts --mode bench  the renderer benchmark            → dist-bench/
export default defineConfig(({ mode }) => {
  const bench = mode === "bench";
  return {
    esbuild: { jsx: "automatic" },
    publicDir: false,
    build: {
      outDir: bench ? "dist-bench" : "dist-test",
      emptyOutDir: true,
      target: "es2022",
      lib: {
        entry: bench ? "src/render/runner/rendererBench.ts" : "src/render/runner/rendererChecks.ts",
        formats: ["iife"],
        name: bench ? "voxantraRendererBench" : "voxantraRendererChecks",
        fileName: () => (bench ? "renderer-bench.js" : "renderer-checks.js"),
      },
    },
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
  };
});
