import { defineConfig } from "vite";

// Transcript scripts run inside the shipped page, never part of the page itself (ui/dist):
//   vite build -c vite.checks.config.ts               the window tests' checks  → dist-checks/transcript_checks.js
//   vite build -c vite.checks.config.ts --mode bench  the transcript benchmark  → dist-bench/transcript-bench.js
export default defineConfig(({ mode }) => ({
  esbuild: { jsx: "automatic" },
  publicDir: false,
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: mode === "bench" ? "dist-bench" : "dist-checks",
    emptyOutDir: mode !== "bench",
    target: "es2022",
    minify: false,
    lib: {
      entry: mode === "bench" ? "src/checks/transcript_bench.ts" : "src/checks/transcript_checks.ts",
      formats: ["iife"],
      name: mode === "bench" ? "voxantraTranscriptBench" : "voxantraTranscriptChecks",
      fileName: () => (mode === "bench" ? "transcript-bench.js" : "transcript_checks.js"),
    },
  },
}));
