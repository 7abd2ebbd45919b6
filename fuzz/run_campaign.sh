#!/usr/bin/env bash
# Runs fuzz targets on the hostile seeds for a while each, a few at a time, and prints a table: runs,
# the worst cost an input took against that target's budget, and whether the target failed.
#   fuzz/run_campaign.sh [-t SECONDS] [-j JOBS] [-T INPUT_SECONDS] [-b BUILD_DIR] [-o OUT_DIR] [TARGET...]
# Defaults: 600 s, 1 at a time, 10 s an input, build/fuzz, fuzz-campaign, the readers of outside bytes
# listed below. An input slower than INPUT_SECONDS fails the target: a small file that takes seconds
# to read is a fault, not a slow machine.
# Each target runs in OUT_DIR/<target>/ (log, corpus, any crash-* input); a rerun starts a fresh corpus.
set -u

seconds=600
jobs=1
timeout=10
build=build/fuzz
out=fuzz-campaign
while getopts "t:j:T:b:o:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    j) jobs=$OPTARG ;;
    T) timeout=$OPTARG ;;
    b) build=$OPTARG ;;
    o) out=$OPTARG ;;
    *) sed -n '2,8p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(fuzz_plist fuzz_storage fuzz_keyed_archive fuzz_newsfeed_config fuzz_config_digest fuzz_watch_datagram
           fuzz_multiplayer_packets fuzz_landscape fuzz_character fuzz_ghost fuzz_ghost_receive fuzz_image)
fi

bin=$build/fuzz
for t in "${targets[@]}" make_fuzz_seeds; do
  [ -x "$bin/$t" ] || { echo "no $bin/$t: build the fuzz_all target first" >&2; exit 2; }
done
mkdir -p "$out"
out=$(cd "$out" && pwd)
bin=$(cd "$bin" && pwd)
rm -rf "$out/seeds"
"$bin/make_fuzz_seeds" "$out/seeds" || { echo "make_fuzz_seeds failed" >&2; exit 2; }

export BRONDIX_HEADLESS=${BRONDIX_HEADLESS:-1} ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
# Mesa's software rasteriser starts a thread a core: one, so that J targets take J cores.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
# A small quarantine, so the memory limit measures the target (see fuzz/CMakeLists.txt).
export ASAN_OPTIONS=${ASAN_OPTIONS:-quarantine_size_mb=16}
# What libraries leave behind that is not ours (fuzz/lsan.supp).
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp}

run_one() {
  local t=$1 dir=$out/$1 extra=() limit=$timeout
  rm -rf "$dir"
  mkdir -p "$dir/corpus"
  # Mesa's caches trip the per-input leak check.
  case $t in fuzz_particles|fuzz_character|fuzz_pvr|fuzz_pvrgz|fuzz_menudata) extra=(-detect_leaks=0) ;; esac
  # Its inputs are also drawn, on one rasteriser thread: a full pool of 16,384 particles takes 12 s
  # there. Its embedded pictures are fuzz_image's, timed at the plain limit.
  [ "$t" = fuzz_particles ] && limit=$((timeout * 3))
  (cd "$dir" && "$bin/$t" corpus "$out/seeds/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -timeout="$limit" -rss_limit_mb=2048 "${extra[@]}" >log 2>&1; echo $? >rc)
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

printf '%-26s %12s %14s %14s %8s  %s\n' target runs "worst cost" budget "input B" result
failed=0
for t in "${targets[@]}"; do
  log=$out/$t/log
  rc=$(cat "$out/$t/rc" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  # A passing run prints its worst input at exit; a failing one the input that passed its budget.
  line=$(grep -m1 'past its budget' "$log" || grep 'fuzz cost: worst' "$log" | tail -1)
  cost=$(sed -n 's/.*\(worst\|took\) \([0-9]*\).*/\2/p' <<<"$line")
  budget=$(sed -n 's/.*budget\( of\)\? \([0-9]*\).*/\2/p' <<<"$line")
  input=$(sed -n 's/.*(\([0-9]*\)-byte input.*/\1/p' <<<"$line")
  if [ "$rc" = 0 ]; then
    result=ok
  else
    failed=1
    reason=$(grep -m1 -o 'past its budget\|ERROR: AddressSanitizer: [a-z-]*\|ERROR: libFuzzer: [a-z-]*\|runtime error\|deadly signal' "$log")
    crash=$(ls "$out/$t" | grep -m1 -E '^(crash|oom|timeout|leak)-')
    result="FAILED (${reason:-exit $rc}) $crash"
  fi
  printf '%-26s %12s %14s %14s %8s  %s\n' "$t" "${runs:--}" "${cost:--}" "${budget:--}" "${input:--}" "$result"
done
exit $failed
