#!/usr/bin/env bash
# Builds the page (ui/dist, packed into the executable), then configures and builds the tree.
# Usage: scripts/build.sh [build-dir] [extra cmake args...]
#   VOX_SANITIZE=asan|tsan scripts/build.sh build-asan   builds an instrumented tree.
#   VOX_TARGET=voxantra scripts/build.sh                 builds only these targets (here the application, no tests).
#   VOX_WERROR=ON scripts/build.sh                       makes our own warnings errors (scripts/test.sh does).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-$ROOT/build}"
shift || true

GEN=()
if command -v ninja >/dev/null 2>&1; then GEN=(-G Ninja); fi
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Lets worktrees and fresh clones share cache entries; the sloppiness lets it cache sources built with a
  # precompiled header (VOX_PCH).
  export CCACHE_BASEDIR="$ROOT"
  export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
fi

if [[ -f "$ROOT/ui/package.json" && "${VOX_SKIP_UI:-0}" != 1 ]]; then
  bash "$ROOT/scripts/ui.sh" build
fi

WERROR=()
if [[ -n "${VOX_WERROR:-}" ]]; then WERROR=(-DVOX_WERROR="$VOX_WERROR"); fi
if [[ ! -f "$BUILD/CMakeCache.txt" ]]; then
  cmake -S "$ROOT" -B "$BUILD" "${GEN[@]}" "${LAUNCHER[@]}" -DCMAKE_BUILD_TYPE=Release \
    -DVOX_SANITIZE="${VOX_SANITIZE:-OFF}" -DVOX_PCH="${VOX_PCH:-OFF}" "${WERROR[@]}" "$@"
elif [[ -n "${VOX_WERROR:-}" ]] && ! grep -qx "VOX_WERROR:BOOL=$VOX_WERROR" "$BUILD/CMakeCache.txt"; then
  cmake "$BUILD" "${WERROR[@]}" >/dev/null
fi
JOBS="${VOX_JOBS:-$(nproc)}"
TARGET=()
if [[ -n "${VOX_TARGET:-}" ]]; then read -r -a names <<<"$VOX_TARGET" && TARGET=(--target "${names[@]}"); fi
cmake --build "$BUILD" --parallel "$JOBS" "${TARGET[@]}"
