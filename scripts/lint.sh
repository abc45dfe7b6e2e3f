#!/usr/bin/env bash
# Checks the tree's format (clang-format for C++, Prettier for the UI) and runs the UI's linters (ESLint, the type
# checks of its tests and build tooling). clang-tidy parses the whole tree and runs by hand: scripts/tidy.sh.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"

linted=0
formatted=0
# The C++ files git knows of (tracked or new, not ignored).
git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' |
  xargs -0 -r -n 40 -P "${VOX_JOBS:-4}" clang-format --dry-run --Werror --ferror-limit=1 || formatted=1
if [[ -f "$ROOT/ui/package.json" ]]; then
  bash "$ROOT/scripts/ui.sh" format-check || formatted=1
  bash "$ROOT/scripts/ui.sh" lint || linted=1
fi
if ((linted)); then echo "lint: the linters found the problems above" >&2; fi
if ((formatted)); then
  echo "lint: the files above are not in the tree's format. To fix them:" >&2
  echo "run: bash scripts/format.sh" >&2
fi
exit $((linted || formatted))
