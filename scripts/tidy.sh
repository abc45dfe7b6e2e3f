#!/usr/bin/env bash
# Runs clang-tidy with the tree's .clang-tidy over every compiled source, from a configured build folder's
# compile_commands.json. By hand (it parses the whole tree, minutes): scripts/tidy.sh [build-dir] [file regex]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
FILTER="${2:-$ROOT/(translate-core|translate-desktop|radevovor-aderazodo|dsp-support|voice|bench)/}"
if [[ ! -f "$BUILD/compile_commands.json" ]]; then
  echo "tidy: no $BUILD/compile_commands.json; build first (scripts/build.sh)" >&2
  exit 2
fi
# The tree is compiled by GCC: clang does not know some of its warning options.
run-clang-tidy -quiet -p "$BUILD" -j "${VOX_JOBS:-$(nproc)}" -extra-arg=-Wno-unknown-warning-option "$FILTER"
