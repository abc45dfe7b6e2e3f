import { defineConfig } from "vite";

// Transcript scripts run inside the shipped page, never part of the page itself (ui/dist):
//   vite build -c vite.checks.config.ts               the window tests' checks  → dist-checks/transcript_checks.js
//   vite build -c vite.checks.config.ts --mode bench  the transcript benchmark  → dist-bench/transcript-bench.js
//   vite build -c vite.checks.config.ts --mode scale  the transcript at scale   → dist-bench/transcript-scale-bench.js
const BUNDLES: Record<string, { entry: string; name: string; file: string; dir: string }> = {
  bench: {
    entry: "src/checks/transcriptBench.ts",
    name: "voxantraTranscriptBench",
    file: "transcript-bench.js",
    dir: "dist-bench",
  },
  scale: {
    entry: "src/checks/scaleBench.ts",
    name: "voxantraScaleBench",
    file: "transcript-scale-bench.js",
    dir: "dist-bench",
  },
  checks: {
    entry: "src/checks/transcriptChecks.ts",
    name: "voxantraTranscriptChecks",
    file: "transcript_checks.js",
    dir: "dist-checks",
  },
};

export default defineConfig(({ mode }) => {
  const bundle = BUNDLES[mode] ?? BUNDLES.checks;
  return {
    esbuild: { jsx: "automatic" },
    publicDir: false,
    define: { "process.env.NODE_ENV": JSON.stringify("production") },
    build: {
      outDir: bundle.dir,
      emptyOutDir: bundle.dir !== "dist-bench",
      target: "es2022",
      minify: false,
      lib: { entry: bundle.entry, formats: ["iife"], name: bundle.name, fileName: () => bundle.file },
    },
  };
});
