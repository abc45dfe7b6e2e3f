#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
bash "$ROOT/scripts/install-deps.sh"
# The application alone: the tests and benchmarks are built by scripts/test.sh.
VOX_TARGET=voxantra bash "$ROOT/scripts/build.sh" "$ROOT/build"
exec "$ROOT/build/translate-desktop/voxantra" "$@"
