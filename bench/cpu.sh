#!/usr/bin/env bash
# Processor time of the app (host + all its web-view processes) while one
# task runs inside its slot, so its card is the active, pulsing card.
# Under Xvfb with openbox; figures in % of one core over the window.
#   bench/cpu.sh [SECONDS=60] [STATES="visible minimised"]
# Also with COMPARE_CHROMIUM=1: Debian's Chromium in app mode on the same
# page and record (served by orvalen-serve). CPU_DETAIL=1 adds one line per
# process (name and share), to tell painting from the saves of the tick.
# REDUCED_MOTION=1 runs the app with GTK's animations turned off (the
# desktop asking for less motion), which the page sees as
# prefers-reduced-motion: reduce.
set -euo pipefail
source "$(dirname "$0")/../tests/harness/desktop.sh"
source "$(dirname "$0")/lib/procs.sh"
secs=${1:-60}
states=${2:-visible minimised}
hz=$(getconf CLK_TCK)
trap harness_cleanup EXIT
display_start 960 900 wm

# pct BEFORE AFTER SECONDS: % of one core used by the processes of BEFORE
# that are still alive, plus those started since.
pct() {
  awk -v hz="$hz" -v s="$3" 'NR==FNR {b[$1]=$2; next} {t += $2 - ($1 in b ? b[$1] : 0)} END {printf "%.1f", 100*t/hz/s}' "$1" "$2"
}

# detail BEFORE AFTER SECONDS: the same, one line per process of AFTER.
detail() {
  local pid ticks before
  while read -r pid ticks; do
    before=$(awk -v p="$pid" '$1 == p {print $2}' "$1")
    printf '    %-16s %6s %%\n' "$(cat "/proc/$pid/comm" 2>/dev/null || echo "$pid")" \
      "$(awk -v a="$ticks" -v b="${before:-0}" -v hz="$hz" -v s="$3" 'BEGIN{printf "%.2f", 100*(a-b)/hz/s}')"
  done <"$2"
}

measure() {  # measure LABEL ROOTPID
  local label=$1 root=$2 b a xb xa
  b=$(mktemp); a=$(mktemp)
  # The screen watch runs first: its grabs cost the X server, not the app.
  local fps
  fps=$("$ORVALEN_ROOT/build-bench/bench/frame_watch" count 3000 2>/dev/null | awk '/changes_per_s/ {print $2}' || echo n/a)
  tree_ticks "$root" >"$b"; xb=$(proc_ticks "$XVFB_PID")
  sleep "$secs"
  tree_ticks "$root" >"$a"; xa=$(proc_ticks "$XVFB_PID")
  printf '%-28s %6s %% of a core   (X server: %s %%, screen changes/s: %s, load: %s)\n' \
    "$label" "$(pct "$b" "$a" "$secs")" "$(awk -v a="$xa" -v b="$xb" -v hz="$hz" -v s="$secs" 'BEGIN{printf "%.1f", 100*(a-b)/hz/s}')" \
    "${fps:-n/a}" "$(cut -d' ' -f1 /proc/loadavg)"
  [ "${CPU_DETAIL:-0}" = 1 ] && detail "$b" "$a" "$secs"
  rm -f "$b" "$a"
}

start_counting_app
sleep 2
for s in $states; do
  case $s in
    visible) xdotool windowactivate --sync "$win" 2>/dev/null || xdotool windowmap --sync "$win" ;;
    minimised) xdotool windowminimize --sync "$win" ;;
    unmapped) xdotool windowunmap --sync "$win" ;;
  esac
  sleep 2
  measure "orvalen, $s$([ "${REDUCED_MOTION:-0}" = 1 ] && echo ', less motion')" "$APP_PID"
done
kill -TERM -"$APP_PID" 2>/dev/null || true

if [ "${COMPARE_CHROMIUM:-0}" = 1 ]; then
  port=$((20000 + RANDOM % 20000))
  "$ORVALEN_SERVE" --port "$port" >/dev/null 2>&1 & HARNESS_PIDS+=("$!")
  node "$HARNESS_DIR/seed-proxy.js" "$((port + 1))" "$port" "$p/record.json" >/dev/null 2>&1 & HARNESS_PIDS+=("$!")
  sleep 0.5
  cp=$(new_profile)
  # The record reaches Chromium's own storage through a same-origin seed page.
  HOME=$cp/home setsid /usr/lib/chromium/chromium --no-sandbox --disable-background-networking --disable-component-update --disable-sync \
    --no-first-run --user-data-dir="$cp/chromium" --app="http://127.0.0.1:$((port + 1))/__seed.html" \
    >"$cp/chromium.log" 2>&1 &
  cpid=$!; HARNESS_PIDS+=("$cpid")
  sleep 8
  measure "chromium --app, visible" "$cpid"
  kill -TERM -"$cpid" 2>/dev/null || true
fi
