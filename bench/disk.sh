#!/usr/bin/env bash
# Bytes written to disk while one task runs: write_bytes from /proc/PID/io of
# the app and all its web-view processes (the network process does the
# storage writes), over SECONDS, for records with 1 day, 1 year and 5 years of
# history (four tasks). Also how far the record key lagged behind the saved
# count at most, sampled every second: the record key alone is what another
# program reading the store sees.
#   bench/disk.sh [SECONDS=60] [DAYS="1 365 1826"]
# ORVALEN_BIN measures another binary (a copy of an earlier build, to print
# before and after in one run). Pick SECONDS as a multiple of a minute, so a
# whole number of full-record writes falls into the window.
set -euo pipefail
source "$(dirname "$0")/../tests/harness/desktop.sh"
source "$(dirname "$0")/lib/procs.sh"
secs=${1:-60}
days_list=${2:-1 365 1826}
trap harness_cleanup EXIT
display_start 960 900

printf '%-10s %12s %14s %20s   %s\n' history 'record KiB' 'written kB/s' 'record key lag max s' "(${secs} s, $(basename "$ORVALEN_BIN"))"
for days in $days_list; do
  p=$(new_profile)
  node "$STORE_JS" history-record "$days" >"$p/record.json"
  node "$STORE_JS" seed "$p/data" "$p/record.json"
  launch_app "$p"
  wait_stored_change "$p" 60 >/dev/null || { echo "the running task did not count" >&2; exit 1; }
  sleep 2
  w0=$(tree_sum "$APP_PID" io write_bytes:)
  t0=$(date +%s%3N)
  # The record's lag: the count the app has saved (with the seconds beside
  # the record) minus the count the record key alone holds.
  lag=0
  end=$((t0 + secs * 1000))
  while [ "$(date +%s%3N)" -lt "$end" ]; do
    a=$(stored_elapsed "$p" || true)
    v=$(node "$STORE_JS" elapsed "$p/data" focus_work record 2>/dev/null || true)
    [ -n "$a" ] && [ -n "$v" ] && [ $((a - v)) -gt "$lag" ] && lag=$((a - v))
    sleep 1
  done
  w1=$(tree_sum "$APP_PID" io write_bytes:)
  t1=$(date +%s%3N)
  printf '%-10s %12s %14s %20s   (load: %s)\n' "$days d" \
    "$(( $(stat -c %s "$p/record.json") * 2 / 1024 ))" \
    "$(awk -v a="$w1" -v b="$w0" -v ms="$((t1 - t0))" 'BEGIN {printf "%.1f", (a - b) / 1000 / (ms / 1000)}')" \
    "$lag" "$(cut -d' ' -f1 /proc/loadavg)"
  kill -TERM -"$APP_PID" 2>/dev/null || true
  sleep 1
done
