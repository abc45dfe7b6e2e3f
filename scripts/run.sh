#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh"
if [[ -f "$ROOT/ui/package.json" ]]; then
  bash "$ROOT/scripts/ui.sh" build
fi
bash "$ROOT/scripts/build.sh" "$ROOT/build"
exec "$ROOT/build/translate-desktop/voxantra" "$@"
