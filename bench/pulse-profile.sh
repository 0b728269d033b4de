#!/usr/bin/env bash
# Where the processor time of a running, pulsing card goes, per process and
# per thread: the app runs visible under Xvfb with openbox (as cpu.sh starts
# it), and over SECONDS each thread's user+system time and voluntary context
# switches (wake-ups) are summed, beside the screen updates per second. Then
# perf samples the app's processes for SECONDS and prints the shared objects
# that hold the time, per process.
#   bench/pulse-profile.sh [SECONDS=10]
# REDUCED_MOTION=1 as in cpu.sh.
set -euo pipefail
source "$(dirname "$0")/../tests/harness/desktop.sh"
source "$(dirname "$0")/lib/procs.sh"
secs=${1:-10}
hz=$(getconf CLK_TCK)
trap harness_cleanup EXIT
display_start 960 900 wm

start_counting_app
xdotool windowactivate --sync "$win" 2>/dev/null || true
sleep 2

# "pid/tid process thread ticks switches" for every thread of the tree.
threads() {
  local pid t
  for pid in $(tree_pids "$APP_PID"); do
    for t in /proc/"$pid"/task/*; do
      printf '%s/%s %s %s %s %s\n' "$pid" "${t##*/}" "$(tr ' ' _ <"/proc/$pid/comm")" "$(tr ' ' _ <"$t/comm")" \
        "$(sed -E 's/^.*\) //' "$t/stat" | awk '{print $12 + $13}')" \
        "$(awk '/^voluntary_ctxt_switches/ {print $2}' "$t/status")"
    done 2>/dev/null
  done
}

fps=$("$ORVALEN_ROOT/build-bench/bench/frame_watch" count 3000 2>/dev/null | awk '/changes_per_s/ {print $2}' || echo n/a)
b=$(mktemp); a=$(mktemp)
threads >"$b"; sleep "$secs"; threads >"$a"
echo "screen changes/s: $fps   load: $(cut -d' ' -f1 /proc/loadavg)   ($secs s)"
printf '%-16s %-18s %8s %10s\n' process thread '% core' 'wakeups/s'
awk -v hz="$hz" -v s="$secs" 'NR==FNR {t[$1]=$4; w[$1]=$5; next}
  ($1 in t) { c = 100 * ($4 - t[$1]) / hz / s; k = ($5 - w[$1]) / s;
    if (c >= 0.05 || k >= 1) printf "%-16s %-18s %8.2f %10.1f\n", $2, $3, c, k; total += c }
  END { printf "%-16s %-18s %8.2f\n", "all", "", total }' "$b" "$a"
rm -f "$b" "$a"

if command -v perf >/dev/null; then
  pids=$(tree_pids "$APP_PID" | paste -sd,)
  data=$HARNESS_TMP/perf.data
  perf record -q -F 499 -g -p "$pids" -o "$data" -- sleep "$secs" >/dev/null 2>&1 || true
  echo
  echo "perf: share of samples by process and shared object (top 15)"
  perf report -q -i "$data" --no-children -g none --sort comm,dso 2>/dev/null | grep -v "^$" | head -15 || true
fi
