#!/usr/bin/env bash
# Installs the Debian packages that building, playing, testing, benchmarking and fuzzing
# need. Idempotent: it asks dpkg first, so a second run costs nothing.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config g++ clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev libsdl2-dev
  # reference libraries for differential tests and benchmarks
  zlib1g-dev libpng-dev libjpeg62-turbo-dev libflac-dev libgif-dev
  # fixture producers and checkers
  zip unzip flac sox ffmpeg imagemagick python3 python3-pil netpbm libjpeg-turbo-progs
  giflib-tools gifsicle 7zip optipng pngcheck zopfli
  # end-to-end desktop tests; SDL draws its message boxes with the X server's core fonts,
  # which Xvfb only recommends
  xvfb xdotool x11-utils xfonts-base
  # the browser build and its tests in headless Chromium
  emscripten chromium python3-websocket
  # the Windows build and its tests under Wine, with sound into a PulseAudio null sink
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix wine wine32:i386 wine64 fonts-wine
  pulseaudio pulseaudio-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive

# Each step prints one line; apt's own output goes to a log that is shown only when the
# step fails.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
step() {
  local what=$1
  shift
  echo "install-deps: $what"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "install-deps: failed: $what" >&2
    exit 1
  fi
}

# wine32 is a 32-bit package.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  step "adding the i386 architecture" "${sudo[@]}" dpkg --add-architecture i386
fi
step "updating the package lists" "${sudo[@]}" apt-get update
# Only the missing packages, without recommends; nothing already installed is upgraded.
step "installing ${missing[*]}" \
  "${sudo[@]}" apt-get install -y --no-install-recommends --no-upgrade "${missing[@]}"
echo "install-deps: done"
