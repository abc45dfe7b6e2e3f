#!/usr/bin/env bash
# Installs the Debian packages the build and the application need; with --tests also what the tests, the linters and
# the benchmarks run (scripts/test.sh asks for that). The application's list holds no sound server: a desktop brings
# its own, and installing a second one beside it would change what the desktop plays through. The tests start their
# own private servers (PulseAudio, and PipeWire with its pulse server), so only the test list installs them.
# Idempotent: asks dpkg-query first and only calls apt-get for what is missing.
#   scripts/install-deps.sh [--tests]
set -euo pipefail

PACKAGES=(
  pkg-config cmake g++ ninja-build ccache mold
  libgtk-3-dev libwebkit2gtk-4.1-dev fonts-noto-color-emoji
  libsecret-1-dev
  pulseaudio-utils libpulse-dev libpipewire-0.3-dev
  libboost1.81-dev libboost-url1.81-dev libssl-dev openssl libcurl4-openssl-dev curl
  libturbojpeg0-dev libpng-dev libgif-dev libwebp-dev nlohmann-json3-dev libspeexdsp-dev libbrotli-dev brotli
  libspdlog-dev libicu-dev libx11-dev libxcb1-dev libxext-dev libxrandr-dev
  libxtst-dev libxfixes-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  librubberband-dev libsoundtouch-dev libsox-dev libsoxr-dev libsamplerate0-dev libfftw3-dev
)

TEST_PACKAGES=(
  clang libclang-rt-14-dev clang-format clang-tidy
  webkit2gtk-driver xvfb xauth imagemagick dbus libsecret-tools gnome-keyring
  sox libsox-fmt-pulse espeak-ng python3-websockets chromium
  pulseaudio
  pipewire pipewire-bin wireplumber pipewire-pulse weston
  # A window manager for the window tests.
  openbox
)

case "${1:-}" in
  --tests) PACKAGES+=("${TEST_PACKAGES[@]}") ;;
  "") ;;
  *) echo "usage: $0 [--tests]" >&2; exit 2 ;;
esac

# One question to dpkg for the whole list (a start on a machine that has everything waits for nothing else).
declare -A present=()
while read -r name state; do
  if [[ "$state" == "install ok installed" ]]; then present["${name%%:*}"]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${PACKAGES[@]}" 2>/dev/null || true)
missing=()
for p in "${PACKAGES[@]}"; do
  if [[ -z "${present[$p]:-}" ]]; then missing+=("$p"); fi
done

# Node.js and npm may come from Debian or from another source; only install
# Debian's when no node is on PATH at all.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
