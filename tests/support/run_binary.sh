#!/usr/bin/env bash
# Runs one test binary whole with its own stops for a hang:
#   run_binary.sh <logdir> <name> <cpu-seconds> <wall-seconds> <command...>
# Output goes to <logdir>/<name>.log, the wall time to <name>.time and the exit status to <name>.rc.
# The CPU stop counts the process's own CPU time (a busy machine makes a binary wait, not spend more);
# the wall stop is for one blocked without spending any. A stop is said in the log.
set -u
logs=$1 name=$2 cpu=$3 wall=$4
shift 4
here=$(cd "$(dirname "$0")" && pwd)
# SIGXCPU at the soft limit, SIGKILL a minute later for a process that ignores it.
grace=60
# A hard limit set from outside below ours stays, and ours comes down to it.
hard=$(ulimit -H -t)
if [ "$hard" != unlimited ] && [ "$hard" -lt "$cpu" ]; then cpu=$hard; fi
kill_at=$((cpu + grace))
if [ "$hard" != unlimited ] && [ "$hard" -lt "$kill_at" ]; then kill_at=$hard; fi
start=$SECONDS
rc=0
(
  # The soft limit first: bash refuses a hard limit below the soft one in force.
  ulimit -S -t "$cpu" || exit 125
  ulimit -H -t "$kill_at" || exit 125
  exec timeout "$wall" "$here/run_test.sh" "$name (whole)" "$@"
) >"$logs/$name.log" 2>&1 || rc=$?
case $rc in
  124) echo "$name: stopped after $wall s of wall time" >>"$logs/$name.log" ;;
  125) echo "$name: its CPU time limit could not be set" >>"$logs/$name.log" ;;
  137) echo "$name: killed (the CPU time's hard limit of $kill_at s, or the system)" >>"$logs/$name.log" ;;
  152) echo "$name: stopped after $cpu s of CPU time" >>"$logs/$name.log" ;;
esac
echo "$((SECONDS - start))" >"$logs/$name.time"
echo "$rc" >"$logs/$name.rc"
exit 0
