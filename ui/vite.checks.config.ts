import { defineConfig } from "vite";

// The transcript checks that need the real web engine, as one script the window tests inject into the shipped page.
// Never part of the page itself (ui/dist); written to ui/dist-checks.
export default defineConfig({
  esbuild: { jsx: "automatic" },
  publicDir: false,
  define: { "process.env.NODE_ENV": JSON.stringify("production") },
  build: {
    outDir: "dist-checks",
    emptyOutDir: true,
    target: "es2022",
    minify: false,
    lib: {
      entry: "src/checks/transcript_checks.ts",
      formats: ["iife"],
      name: "voxantraTranscriptChecks",
      fileName: () => "transcript_checks.js",
    },
  },
});
