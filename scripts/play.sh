#!/usr/bin/env bash
# Starts the game from a build folder. With a display it opens the window; without one it
# flies a short headless run and writes screenshots.
set -euo pipefail
build=${1:-build}
cd "$build"
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec ./skorrel /win
fi
mkdir -p shots
./skorrel --headless --frames 600 --dt 0.0166 --stats \
  --shot 60:shots/frame060.png --shot 300:shots/frame300.png --shot 599:shots/frame599.png
echo "No display: flew 600 headless frames; screenshots are in $(pwd)/shots/"
