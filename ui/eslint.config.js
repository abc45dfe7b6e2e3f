// Lint rules for the page and its tooling: the recommended JavaScript and TypeScript rules and the rules of hooks.
// Formatting is Prettier's job (scripts/format.sh), not the linter's.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import tseslint from "typescript-eslint";

export default tseslint.config(
  { ignores: ["dist", "dist-test", "dist-checks", "dist-bench", "node_modules"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ["src/**/*.{ts,tsx}", "bench/**/*.ts"],
    languageOptions: { globals: globals.browser },
    plugins: { "react-hooks": reactHooks },
    rules: {
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "warn",
    },
  },
  {
    // app/ wires the page together; the parts it wires never reach back into it (whole-page tests may).
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/app/**", "src/**/*.test.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [{ group: ["**/app", "**/app/*"], message: "app/ is the top layer: move what is shared to lib/." }],
        },
      ],
    },
  },
  {
    // The tooling, the tests that read fixtures and the chromium tests run in Node.
    files: ["*.{js,ts}", "src/**/*.test.{ts,tsx}", "chromium/**/*.ts"],
    languageOptions: { globals: globals.node },
  },
);
