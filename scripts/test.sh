#!/usr/bin/env bash
# Installs what is missing, builds the Debug + sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD=build/debug
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRONDIX_SANITIZE=ON -DBRONDIX_TESTS=ON >/dev/null
cmake --build "$BUILD" -j"$(nproc)"

export BRONDIX_HEADLESS=1
export ALSOFT_DRIVERS=null
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp}
cd "$BUILD"
ctest --output-on-failure -j"$(nproc)" --timeout 300
