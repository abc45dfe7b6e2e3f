#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need.
# Idempotent: asks dpkg-query first and only calls apt-get for what is missing.
set -euo pipefail

PACKAGES=(
  pkg-config cmake g++ ninja-build ccache clang libclang-rt-14-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver xvfb xauth imagemagick fonts-noto-color-emoji
  dbus libsecret-1-dev libsecret-tools gnome-keyring
  pulseaudio pulseaudio-utils libpulse-dev sox libsox-fmt-pulse espeak-ng
  libboost1.81-dev libboost-url1.81-dev libssl-dev openssl libcurl4-openssl-dev curl
  libturbojpeg0-dev libpng-dev libgif-dev libwebp-dev nlohmann-json3-dev libspeexdsp-dev libbrotli-dev brotli
  libspdlog-dev libicu-dev libx11-dev libxcb1-dev libxext-dev libxrandr-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # Test only: the window tests' pointer (XTest) and cursor (XFixes), and a window manager for them.
  libxtst-dev libxfixes-dev openbox
  python3-websockets
  librubberband-dev libsoundtouch-dev libsox-dev libsoxr-dev libsamplerate0-dev libfftw3-dev
  chromium
  clang-format clang-tidy
)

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
