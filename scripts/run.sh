#!/usr/bin/env bash
# Installs what is missing, builds Release, makes the content and runs the game.
# Without a display it runs headless for 600 frames and writes a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD=build/release
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRONDIX_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

export BRONDIX_RESOURCES=${BRONDIX_RESOURCES:-$PWD/$BUILD/Resources}
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export BRONDIX_HEADLESS=1
fi
if [ "${BRONDIX_HEADLESS:-0}" = "1" ]; then
  export BRONDIX_FRAMES=${BRONDIX_FRAMES:-600}
  export BRONDIX_SCREENSHOT=${BRONDIX_SCREENSHOT:-$PWD/$BUILD/screenshot.png}
  "$BUILD/brondix" "$@"
  echo "Headless run finished; screenshot: $BRONDIX_SCREENSHOT"
else
  exec "$BUILD/brondix" "$@"
fi
