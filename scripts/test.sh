#!/usr/bin/env bash
# Installs what is missing, checks the format and runs the linters (scripts/lint.sh), builds everything (Release with
# assertions, GCC's warnings as errors), runs clang-tidy over the sources the change touches (scripts/tidy.sh
# --changed), starts the test services and runs every test: ctest for the native tree, then the UI's own tests when
# the UI workspace has them. A lint failure ends the run at once (the fix is one command).
#   scripts/test.sh [ctest args...]      e.g. scripts/test.sh -L core
#   VOX_SANITIZE=asan|tsan scripts/test.sh   runs the suite instrumented (its own build folder; no lint, tidy or
#                                            page tests: the plain run has them).
#   VOX_TEST_LABELS="core live" scripts/test.sh   builds only those labels' tests and runs only them.
#   VOX_TIDY=all|off scripts/test.sh     clang-tidy over every source, or none (default: the change's sources).
#   VOX_SOUND_SERVER=pipewire scripts/test.sh   the sound-server leg: the tests labelled audio and capture and the
#                                            lesson in the real window, against PipeWire's pulse server instead of
#                                            PulseAudio, on the plain build (no lint, tidy or page tests).
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Each step's time goes to standard output when the run ends, and to $VOX_STAGE_LOG when that is set (.ci/run
# prints the whole run's steps at its end).
VOX_STAGES=()
vox_stage() {
  local name="$1" start=$SECONDS rc=0
  shift
  "$@" || rc=$?
  local line
  local kind="${VOX_SANITIZE:-plain}"
  if [[ "${VOX_SOUND_SERVER:-}" == pipewire ]]; then kind=pipewire; fi
  line="$(printf '%-10s %-26s %5d s%s' "$kind" "$name" $((SECONDS - start)) "$([[ $rc == 0 ]] || echo " (failed: $rc)")")"
  VOX_STAGES+=("$line")
  if [[ -n "${VOX_STAGE_LOG:-}" ]]; then echo "$line" >>"$VOX_STAGE_LOG"; fi
  return $rc
}
vox_print_stages() {
  if ((${#VOX_STAGES[@]})); then
    echo "test.sh: time by step"
    printf '  %s\n' "${VOX_STAGES[@]}"
  fi
}

if [[ "${VOX_SKIP_INSTALL:-0}" != 1 ]]; then
  vox_stage install bash "$ROOT/scripts/install-deps.sh" --tests
fi

SAN="${VOX_SANITIZE:-OFF}"
BUILD="${VOX_BUILD_DIR:-$ROOT/build}"
if [[ "$SAN" != OFF ]]; then BUILD="$ROOT/build-$SAN"; fi
if [[ "$SAN" == tsan ]]; then
  export TSAN_OPTIONS="suppressions=$ROOT/scripts/tsan.supp ignore_noninstrumented_modules=1 ${TSAN_OPTIONS:-}"
fi
if [[ "$SAN" == asan ]]; then
  export LSAN_OPTIONS="suppressions=$ROOT/scripts/lsan.supp print_suppressions=0 ${LSAN_OPTIONS:-}"
  export UBSAN_OPTIONS="print_stacktrace=1 ${UBSAN_OPTIONS:-}"
fi

SOUND_LEG=0
if [[ "${VOX_SOUND_SERVER:-}" == pipewire ]]; then
  SOUND_LEG=1
  export VOX_TARGET="tests_audio tests_capture page_session_tests"
  if [[ -d "$ROOT/ui/dist" ]]; then export VOX_SKIP_UI=1; fi
fi

CTEST_ARGS=("$@")
if [[ -n "${VOX_TEST_LABELS:-}" ]]; then
  read -r -a labels <<<"$VOX_TEST_LABELS"
  export VOX_TARGET="${labels[*]/#/tests_}"
  CTEST_ARGS+=(-L "^($(IFS='|' && echo "${labels[*]}"))\$")
fi

if [[ "$SAN" == OFF ]]; then
  if ((!SOUND_LEG)); then vox_stage lint bash "$ROOT/scripts/lint.sh"; fi
  # A warning of GCC 12 fails the run (a developer's own scripts/build.sh leaves them warnings).
  export VOX_WERROR="${VOX_WERROR:-ON}"
else
  # GCC's flow warnings misfire inside library headers in the instrumented builds (fmt's buffers under ASan).
  export VOX_WERROR=OFF
  # Warnings are not errors here, so these builds can take the precompiled headers (cmake/BuildSpeed.cmake).
  export VOX_PCH="${VOX_PCH:-ON}"
  # The page is built once by the plain run; the instrumented one packs the same files.
  if [[ -d "$ROOT/ui/dist" ]]; then export VOX_SKIP_UI=1; fi
fi

vox_stage build bash "$ROOT/scripts/build.sh" "$BUILD"

status=0
if [[ "$SAN" == OFF ]] && ((!SOUND_LEG)); then
  case "${VOX_TIDY:-changed}" in
    off) ;;
    all) vox_stage clang-tidy bash "$ROOT/scripts/tidy.sh" "$BUILD" || status=1 ;;
    *) vox_stage clang-tidy bash "$ROOT/scripts/tidy.sh" --changed "$BUILD" || status=1 ;;
  esac
fi

# shellcheck source=services.sh
source "$ROOT/scripts/services.sh"
trap 'vox_services_stop; vox_print_stages' EXIT
vox_stage services vox_services_start

if [[ "$SAN" == OFF && -f "$ROOT/ui/package.json" ]] && ((!SOUND_LEG)); then
  vox_stage "page tests" bash "$ROOT/scripts/ui.sh" test || status=1
fi

cd "$BUILD"
run_ctest() { ctest --output-on-failure --timeout 600 -j "${VOX_TEST_JOBS:-$(nproc)}" "$@"; }
if ((SOUND_LEG)) && ((${#CTEST_ARGS[@]} == 0)); then
  vox_stage "ctest audio, capture" run_ctest -L '^(audio|capture)$' || status=1
  vox_stage "ctest lesson in window" run_ctest -R '^PageSession\.' || status=1
else
  vox_stage ctest run_ctest "${CTEST_ARGS[@]}" || status=1
fi
exit $status
