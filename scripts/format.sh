#!/usr/bin/env bash
# Rewrites the tree in its format: clang-format (.clang-format) for the C++ files, Prettier (ui/.prettierrc.json) for
# the UI. scripts/lint.sh checks the same.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
# The C++ files git knows of (tracked or new, not ignored).
git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h' | xargs -0 -r -n 40 -P "${VOX_JOBS:-4}" clang-format -i
if [[ -f "$ROOT/ui/package.json" ]]; then bash "$ROOT/scripts/ui.sh" format; fi
