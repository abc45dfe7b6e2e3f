#!/usr/bin/env bash
# The web front end's toolchain. Usage: scripts/ui.sh build|test|lint|format-check|format
#   build:  installs the pinned packages when the lockfile changed, type-checks and builds into ui/dist (and the
#           window tests' check bundles into ui/dist-test and ui/dist-checks); nothing when no input changed since
#           the last whole build.
#   test:   runs the UI's own tests, then (when Debian's chromium and ui/dist are there) the built page in chromium;
#           its screenshots go to build/artifacts/screens/chromium.
#   lint:   ESLint, and the type checks of the tests and the build tooling.
#   format-check: whether the UI's files are in Prettier's format.
#   format: rewrites the UI's files in Prettier's format.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
UI="$ROOT/ui"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
export npm_config_fund=false npm_config_audit=false npm_config_update_notifier=false

install() {
  # npm writes node_modules/.package-lock.json on every install; when it is newer than the lockfile the tree matches.
  local marker="$UI/node_modules/.package-lock.json"
  if [[ -f "$marker" && "$marker" -nt "$UI/package-lock.json" && "$marker" -nt "$UI/package.json" ]]; then
    return
  fi
  (cd "$UI" && npm ci --no-audit --no-fund)
}

case "${1:-}" in
  build)
    install
    # Nothing the build reads is newer than the last whole build, and the build-time VITE_* settings are the same:
    # the page, its check bundles and the executable that packs them stay as they are (a start on a built tree
    # neither rebuilds the page nor relinks).
    stamp="$UI/node_modules/.vox-page-built"
    settings="$(env | grep '^VITE_' | LC_ALL=C sort || true)"
    if [[ -f "$stamp" && -f "$UI/dist/index.html" && -d "$UI/dist-test" && -d "$UI/dist-checks" &&
      ! "$UI/node_modules/.package-lock.json" -nt "$stamp" && "$(cat "$stamp")" == "$settings" ]]; then
      newer="$(find "$UI" \( -path "$UI/node_modules" -o -path "$UI/dist" -o -path "$UI/dist-test" -o \
        -path "$UI/dist-checks" \) -prune -o -newer "$stamp" -print -quit)"
      if [[ -z "$newer" ]]; then
        echo "ui.sh: the page is up to date"
        exit 0
      fi
    fi
    # Taken before the build starts, so that a file changed while it runs makes the next one build again.
    printf '%s' "$settings" >"$stamp.next"
    (cd "$UI" && npx --no-install tsc --noEmit && npx --no-install vite build --logLevel warn)
    # The renderers' in-engine checks for the window tests: a separate bundle in ui/dist-test, never shipped.
    (cd "$UI" && npx --no-install vite build --config vite.runner.config.ts --logLevel warn)
    # The script the window tests inject to check the transcript in the real engine (not shipped).
    (cd "$UI" && npx --no-install vite build -c vite.checks.config.ts --logLevel warn)
    mv "$stamp.next" "$stamp"
    ;;
  test)
    install
    (cd "$UI" && npx --no-install vitest run)
    if [[ -x "${VOX_CHROMIUM:-/usr/bin/chromium}" && -f "$UI/dist/index.html" ]]; then
      (cd "$UI" && npx --no-install vitest run -c vitest.chromium.config.ts)
    else
      echo "ui.sh: no chromium or no ui/dist; the page's chromium tests are skipped" >&2
    fi
    ;;
  lint)
    install
    status=0
    (cd "$UI" && npx --no-install eslint --max-warnings 0 .) || status=1
    (cd "$UI" && npx --no-install tsc --noEmit -p tsconfig.test.json) || status=1
    (cd "$UI" && npx --no-install tsc --noEmit -p tsconfig.node.json) || status=1
    exit $status
    ;;
  format-check)
    install
    (cd "$UI" && npx --no-install prettier --check --log-level warn .)
    ;;
  format)
    install
    (cd "$UI" && npx --no-install prettier --write --log-level warn .)
    ;;
  *)
    echo "usage: scripts/ui.sh build|test|lint|format-check|format" >&2
    exit 2
    ;;
esac
