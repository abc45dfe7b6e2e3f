#!/usr/bin/env bash
# Installs what is missing, checks the format and runs the linters (scripts/lint.sh), builds everything (Release with
# assertions), starts the test services and runs every test: ctest for the native tree, then the UI's own tests when
# the UI workspace has them. A lint failure ends the run at once (the fix is one command).
#   scripts/test.sh [ctest args...]      e.g. scripts/test.sh -L core
#   VOX_SANITIZE=asan|tsan scripts/test.sh   runs the suite instrumented (its own build folder).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [[ "${VOX_SKIP_INSTALL:-0}" != 1 ]]; then
  bash "$ROOT/scripts/install-deps.sh"
fi

SAN="${VOX_SANITIZE:-OFF}"
BUILD="${VOX_BUILD_DIR:-$ROOT/build}"
if [[ "$SAN" != OFF ]]; then BUILD="$ROOT/build-$SAN"; fi
if [[ "$SAN" == tsan ]]; then
  export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}"
fi
if [[ "$SAN" == asan ]]; then export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"; fi

bash "$ROOT/scripts/lint.sh"

# A warning of GCC 12 fails the run (a developer's own scripts/build.sh leaves them warnings). Not in the
# instrumented builds: there GCC's flow warnings misfire inside library headers (fmt's buffers under ASan).
if [[ "$SAN" == OFF ]]; then export VOX_WERROR="${VOX_WERROR:-ON}"; else export VOX_WERROR=OFF; fi

bash "$ROOT/scripts/build.sh" "$BUILD"

# shellcheck source=services.sh
source "$ROOT/scripts/services.sh"
trap vox_services_stop EXIT
vox_services_start

status=0
if [[ -f "$ROOT/ui/package.json" ]]; then
  bash "$ROOT/scripts/ui.sh" test || status=1
fi

cd "$BUILD"
ctest --output-on-failure --timeout 600 -j "${VOX_TEST_JOBS:-$(nproc)}" "$@" || status=1
exit $status
