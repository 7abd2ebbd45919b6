#!/usr/bin/env bash
# Runs one test process: run_test.sh <name> <command...>. When every test passed and only the leak
# checker's own exit-time tracer crashed (it stops every thread and can crash on a loaded machine),
# the process runs again, at most twice, and each retry is named on the output and appended to
# $BRONDIX_RETRY_LOG for the run to list. A test that fails its own assertions is never retried.
set -u
name=$1
shift
log=$(mktemp "${TMPDIR:-/tmp}/brondix-run-XXXXXX")
trap 'rm -f "$log"' EXIT
rc=1
for attempt in 1 2 3; do
  "$@" >"$log" 2>&1
  rc=$?
  cat "$log"
  [ "$rc" -eq 0 ] && exit 0
  [ "$attempt" -lt 3 ] || break
  if grep -qE 'Tracer caught signal|LeakSanitizer has encountered a fatal error|does not work under ptrace' "$log" &&
     grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log"; then
    echo "RETRIED: $name (its tests passed; the leak checker's tracer crashed)"
    if [ -n "${BRONDIX_RETRY_LOG:-}" ]; then echo "$name" >>"$BRONDIX_RETRY_LOG"; fi
    continue
  fi
  break
done
# A process killed from outside leaves no output of its own: say how it ended.
if [ "$rc" -gt 128 ]; then
  echo "$name: exit status $rc (signal $(kill -l "$((rc - 128))" 2>/dev/null || echo "$((rc - 128))"))"
else
  echo "$name: exit status $rc"
fi
exit "$rc"
