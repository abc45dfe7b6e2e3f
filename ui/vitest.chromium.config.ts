import { defineConfig } from "vitest/config";

// The built page in Debian's chromium (ui/chromium): node tests that drive a browser, each file with its own browser.
export default defineConfig({
  test: {
    environment: "node",
    include: ["chromium/**/*.test.ts"],
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxConcurrency: 4,
  },
});
