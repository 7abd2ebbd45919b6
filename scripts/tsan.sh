#!/usr/bin/env bash
# The tests of the code that runs on threads of its own, under ThreadSanitizer, in a build of their
# own (build/tsan). Not part of scripts/test.sh: the build and the slowed runs cost CI more time than
# it has. Arguments are passed to every test binary (a seed: --gtest_random_seed=N).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
BUILD=build/tsan
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBRONDIX_TSAN=ON -DBRONDIX_TESTS=ON \
  -DBRONDIX_UNITY_TESTS=ON >/dev/null
cmake --build "$BUILD" -j"${BRONDIX_JOBS:-$(nproc)}" --target platform_tests engine_tests framework_tests

export BRONDIX_HEADLESS=1
export ALSOFT_DRIVERS=null
# A report fails the run; what the libraries below us do among their own threads is not ours to mend.
# The store's kill tests fork a child that saves on its writer thread: the sanitizer's own refusal of
# threads after a fork would end the child before the step it is to be killed at.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 die_after_fork=0 suppressions=$ROOT/scripts/tsan.supp ${TSAN_OPTIONS:-}"
cd "$BUILD"

# The threads: the main queue and serial queues, transfers, music streaming and the audio device's
# opening, the texture loader, the configuration's reading, the downloaded pictures, the news feed
# over them, the stores, the quit that stops them all, xdg-open reaped by the pump, two games
# taking one folder's lock at once, and the watch on a display that stops answering.
# Left out: the tests whose child is killed by a signal sent to the process. The sanitizer runs a
# handler only when the thread the signal lands on calls into it; one landing on a library's thread
# asleep in the kernel waits for ever, so the child is not ended (it is without the sanitizer).
declare -A FILTERS=(
  [platform_tests]='MainThreadQueue.*:SerialQueue.*:IOPump.*:AVAudioPlayer.*:ApplicationLoop.*:Paths.*:LogBudget.*:LogThrottle.*:URLOpener.*:DocumentsLock.*:DisplayWatch.*-ApplicationLoop.SignalsDuringTheQuitArePartOfItUntilItWaitsForTheDisk:DisplayWatch.AFurtherSignalEndsAProcessTheDisplayHolds'
  [engine_tests]='TextureCacheTest.*'
  [framework_tests]='GameEngineAppConfig.*:GameEngineDownload.*:DownloadedPicturesTest.*:NewsfeedTest.*:GameEngineStorage.*:DocumentsFixture.*:GameEngineCrashHandler.*:WorkersAtQuit.*:Launch.*:GameEngineMoreGamesManager.*:MoreGamesEntryTest.AListOpened*'
)
failed=0
for binary in platform_tests engine_tests framework_tests; do
  echo "== $binary --gtest_filter=${FILTERS[$binary]}"
  if ! "tests/$binary" --gtest_filter="${FILTERS[$binary]}" --gtest_shuffle --gtest_repeat=2 --gtest_brief=1 "$@"; then
    echo "== $binary: FAILED"
    failed=1
  fi
done
exit $failed
