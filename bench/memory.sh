#!/usr/bin/env bash
# Memory: summed proportional set size (Pss, /proc/PID/smaps_rollup) of the
# app and all its web-view processes, 10 s after start with the default
# record, under Xvfb; Debian's Chromium in app mode (all processes of its
# tree) as the comparison.
#   bench/memory.sh [SECONDS=10]
set -euo pipefail
source "$(dirname "$0")/../tests/harness/desktop.sh"
source "$(dirname "$0")/lib/procs.sh"
wait_s=${1:-10}
trap harness_cleanup EXIT
# Pss splits shared pages among every process that maps them, so another
# WebKit or Chromium running at the same time makes these figures too low.
others=$(pgrep -c -f 'WebKitWebProcess|/usr/lib/chromium/chromium' || true)
[ "${others:-0}" -eq 0 ] || echo "warning: $others other WebKit/Chromium processes are running; Pss figures will read low" >&2
display_start 960 900

show() {  # show LABEL ROOTPID
  local kb
  kb=$(tree_pss_kb "$2")
  printf '%-34s %6.1f MB   (%s)\n' "$1" "$(awk -v k="$kb" 'BEGIN{print k/1024}')" "$(tree_names "$2")"
  for p in $(tree_pids "$2"); do
    printf '    %-18s %8s kB\n' "$(cat /proc/$p/comm 2>/dev/null)" "$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null)"
  done
}

p=$(new_profile)
launch_app "$p"
sleep "$wait_s"
show "orvalen (WebKitGTK)" "$APP_PID"
kill -TERM "$APP_PID" 2>/dev/null || true

port=$((20000 + RANDOM % 20000))
"$ORVALEN_SERVE" --port "$port" >/dev/null 2>&1 &
HARNESS_PIDS+=("$!")
sleep 0.5
cp=$(new_profile)
HOME=$cp/home setsid /usr/lib/chromium/chromium --no-sandbox --disable-background-networking --disable-component-update \
  --disable-sync --no-first-run --user-data-dir="$cp/chromium" --app="http://127.0.0.1:$port/dashboard.html" \
  >"$cp/chromium.log" 2>&1 &
cpid=$!
HARNESS_PIDS+=("$cpid")
sleep "$wait_s"
show "chromium --app (orvalen-serve)" "$cpid"
kill -TERM "$cpid" 2>/dev/null || true
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
