#!/usr/bin/env bash
# Installs what is missing, builds the Debug + sanitizer configuration and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

BUILD=build/debug
# The test files compile in batches: far shorter from scratch (see BRONDIX_UNITY_TESTS).
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRONDIX_SANITIZE=ON -DBRONDIX_TESTS=ON \
  -DBRONDIX_UNITY_TESTS=ON >/dev/null
start=$SECONDS
cmake --build "$BUILD" -j"$(nproc)"
echo "Debug build: $((SECONDS - start)) s"

export BRONDIX_HEADLESS=1
export ALSOFT_DRIVERS=null
# With few cores (llvmpipe then starts few threads) the leak checker misreads a dynamically loaded
# library's thread-local block and crashes at exit; it doesn't need to track those blocks, since
# they are heap blocks reachable from each thread's own data.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:intercept_tls_get_addr=0}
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

# Every test binary runs whole as one process, shuffled in an order drawn from the seed and twice
# over, with leak checks; a test that leaves something behind fails (tests/support/Leftovers.h).
# ctest's entries (shards of the same binaries) run the same tests again, so they are for running
# by hand: `ctest` in the build folder.
SEED=${BRONDIX_TEST_SEED:-$((RANDOM + 1))}
echo "Test order seed: $SEED (BRONDIX_TEST_SEED=$SEED repeats this run's orders)"
echo "Each test binary as one process: --gtest_shuffle --gtest_repeat=2 --gtest_random_seed=$SEED"
# Every binary the build makes; one that is missing, or runs no test, fails the run.
EXPECTED=(game_tests framework_tests platform_tests engine_tests tools_tests bench_tests)
binaries=()
# One binary, whole, with its own stops for a hang (tests/support/run_binary.sh): 900 s of the process's
# own CPU time (a busy machine makes a binary wait, not spend more), and 40 minutes of wall time for one
# blocked without spending any.
run_binary() {
  "$ROOT/tests/support/run_binary.sh" "$LOGS" "$1" 900 2400 "tests/$1" --gtest_shuffle --gtest_repeat=2 \
    --gtest_random_seed="$SEED" --gtest_brief=1
}
# Lanes, one for every two cores this run may use, each taking the next binary not yet taken, longest
# first. Started all at once, every binary would share the cores with all the others and each one's
# wall (and its stop) would follow the whole suite's CPU; in lanes a binary's wall follows its own.
# A binary uses two cores or more at times (game_tests runs its program runs side by side, the GL
# tests rasterise on threads); what a lane leaves idle goes to the soak below.
missing=()
for name in "${EXPECTED[@]}"; do
  if [ -x "tests/$name" ]; then binaries+=("$name"); else missing+=("$name"); fi
done
for binary in tests/*_tests; do
  [ -x "$binary" ] || continue
  name=$(basename "$binary")
  [[ " ${binaries[*]} " == *" $name "* ]] && continue
  binaries+=("$name")
done
take() { mkdir "$LOGS/taken.$1" 2>/dev/null; }
lane() {
  for name in "${binaries[@]}"; do
    if take "$name"; then run_binary "$name"; fi
  done
}
lanes=()
for ((i = 0; i < ($(nproc) + 1) / 2; i++)); do
  lane &
  lanes+=($!)
done

# --- Soak of whole matches -------------------------------------------------------------------------
# Seeded whole matches in every mode, in a Release build (configured as scripts/run.sh does), each
# frame checked; a failure prints the mode, seed and frame that replay it. See README.md.
# The Release build and the soak run beside the tests, at a lower priority, on what they leave idle.
(
  renice -n 10 -p "$BASHPID" >/dev/null
  cd "$ROOT"
  RELEASE=build/release
  start=$SECONDS
  cmake -S . -B "$RELEASE" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBRONDIX_TESTS=OFF >/dev/null
  cmake --build "$RELEASE" -j"$(nproc)" --target match_soak
  echo "Release build of match_soak: $((SECONDS - start)) s"
  # Every mode over seeds 1-4 (148 matches), then the shortest match length of each kind and
  # training over seeds 5-20 (160 matches). Matches against the scripted player go further, as
  # their human side steers figures and takes restarts as the computer never does: the longer
  # lengths over seeds 5-14 (90 matches) and the shortest over seeds 21-60 (120 matches), about
  # 330 s of CPU more. 518 matches in all.
  start=$SECONDS
  SOAK="$RELEASE/tools/soak/match_soak"
  SHORT=normal-d0-l0,normal-d1-l0,normal-d2-l0,player-d0-l0,player-d1-l0,player-d2-l0,street-d0-l0,street-d1-l0,street-d2-l0,training
  PLAYER_LONGER=player-d0-l1,player-d0-l2,player-d0-l3,player-d1-l1,player-d1-l2,player-d1-l3,player-d2-l1,player-d2-l2,player-d2-l3
  PLAYER_SHORT=player-d0-l0,player-d1-l0,player-d2-l0
  "$SOAK" --modes all --seeds 1-4 --jobs "$(nproc)"
  "$SOAK" --modes "$SHORT" --seeds 5-20 --jobs "$(nproc)"
  "$SOAK" --modes "$PLAYER_LONGER" --seeds 5-14 --jobs "$(nproc)"
  "$SOAK" --modes "$PLAYER_SHORT" --seeds 21-60 --jobs "$(nproc)"
  echo "Soak: $((SECONDS - start)) s"
) >"$LOGS/soak.log" 2>&1 &
soak_pid=$!

# What a binary's log says ran ("<n> tests x <r> rounds", and skips): gtest's closing lines of each
# round (--gtest_repeat), counted after run_test.sh's last retry.
ran() {
  awk '/^RETRIED: / { rounds = 0; tests = 0; skipped = 0 }
       /^\[==========\] [0-9]+ tests? from .* ran\./ { rounds++; tests = $2 }
       /^\[  SKIPPED \] [0-9]+ tests?,/ { skipped = $4 }
       END {
         if (!rounds) { print "no test count in its output"; exit 1 }
         printf "%d tests x %d rounds", tests, rounds
         if (skipped) printf ", %d skipped", skipped
         print ""
         if (!tests) exit 1
       }' "$1"
}

wait "${lanes[@]}" || true
for name in "${missing[@]}"; do
  echo "  $name: FAILED, not built (no tests/$name in $BUILD)"
  failed=1
done
for name in "${binaries[@]}"; do
  if [ "$(cat "$LOGS/$name.rc" 2>/dev/null)" = 0 ]; then
    if count=$(ran "$LOGS/$name.log"); then
      echo "  $name: passed, $count ($(cat "$LOGS/$name.time") s)"
    else
      echo "  $name: FAILED, it ran no test ($count)"
      failed=1
    fi
  else
    echo "  $name: FAILED (seed $SEED)"
    # What failed, wherever it is in the log (a brief run names a failed test only where it ends).
    grep -n -B 30 -A 3 -E '^\[  FAILED  \]|runtime error|^==[0-9]+==ERROR' "$LOGS/$name.log" | tail -n 400 || true
    echo "  ... the end of $name's log:"
    tail -n 60 "$LOGS/$name.log"
    failed=1
  fi
done

echo "Release build and match soak:"
if wait "$soak_pid"; then
  grep -E '^(match_soak: |Release build of|Soak: )' "$LOGS/soak.log"
  awk '/^match_soak: [0-9]+ matches/ { n += $2 } END { print "Soak: " n + 0 " matches played" }' "$LOGS/soak.log"
else
  tail -n 60 "$LOGS/soak.log"
  failed=1
fi

if [ -s "$BRONDIX_RETRY_LOG" ]; then
  echo "Run again after the leak checker's tracer crashed (their tests had passed):"
  sed 's/^/  /' "$BRONDIX_RETRY_LOG"
fi
exit $failed
