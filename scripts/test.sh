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
ROOT=$PWD
cd "$BUILD"
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
# A process whose tests all passed but whose leak check crashed in the sanitizer's own tracer
# (it stops every thread at exit; on a loaded machine it can crash) runs again: see
# tests/support/run_test.sh. Every such retry is listed below; no other failure is retried.
export BRONDIX_RETRY_LOG="$LOGS/retried"
: >"$BRONDIX_RETRY_LOG"
failed=0

# Each ctest entry runs a shard of one binary's tests in one process, in a shuffled order drawn
# from the seed; a test that leaves something behind fails (tests/support/Leftovers.h).
SEED=${BRONDIX_TEST_SEED:-$((RANDOM + 1))}
echo "Test order seed: $SEED (BRONDIX_TEST_SEED=$SEED repeats this run's orders)"
GTEST_SHUFFLE=1 GTEST_RANDOM_SEED=$SEED ctest --output-on-failure -j"$(nproc)" --timeout 900 || failed=1

# Each binary also runs whole as one process, shuffled, twice over (in parallel), with leak checks.
echo "Each test binary as one process: --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=$SEED"
pids=()
binaries=()
for binary in tests/*_tests; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary")
  timeout 900 "$ROOT/tests/support/run_test.sh" "$name (whole)" "$binary" --gtest_shuffle --gtest_repeat=2 \
    --gtest_random_seed="$SEED" --gtest_brief=1 >"$LOGS/$name.log" 2>&1 &
  pids+=($!)
  binaries+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "  ${binaries[$i]}: passed"
  else
    echo "  ${binaries[$i]}: FAILED (seed $SEED)"
    tail -n 60 "$LOGS/${binaries[$i]}.log"
    failed=1
  fi
done

# --- Soak of whole matches -------------------------------------------------------------------------
# Seeded whole matches in every mode, in a Release build (configured as scripts/run.sh does), each
# frame checked; a failure prints the mode, seed and frame that replay it. See README.md.
cd "$ROOT"
RELEASE=build/release
cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRONDIX_TESTS=OFF >/dev/null
cmake --build "$RELEASE" -j"$(nproc)" --target match_soak
# Every mode over seeds 1-4 (148 matches), then the shortest match length of each kind and training
# over seeds 5-20 (160 matches): 308 matches, about three minutes on two cores.
SOAK="$RELEASE/tools/soak/match_soak"
SHORT=normal-d0-l0,normal-d1-l0,normal-d2-l0,player-d0-l0,player-d1-l0,player-d2-l0,street-d0-l0,street-d1-l0,street-d2-l0,training
if ! "$SOAK" --modes all --seeds 1-4 --jobs "$(nproc)" || ! "$SOAK" --modes "$SHORT" --seeds 5-20 --jobs "$(nproc)"; then
  failed=1
fi

if [ -s "$BRONDIX_RETRY_LOG" ]; then
  echo "Run again after the leak checker's tracer crashed (their tests had passed):"
  sed 's/^/  /' "$BRONDIX_RETRY_LOG"
fi
exit $failed
