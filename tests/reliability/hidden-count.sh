#!/usr/bin/env bash
# Counting while hidden: a task runs while the window is minimised (or fully
# covered by another window); the seconds it counts, read from the record on
# disk, must match the wall time within 1 % (and never by more than the
# one-second granularity of the count plus the poll, 1.5 s, for short runs).
#   tests/reliability/hidden-count.sh [SECONDS=300] [minimised|covered]
set -euo pipefail
source "$(dirname "$0")/../harness/desktop.sh"
secs=${1:-300}
mode=${2:-minimised}
trap harness_cleanup EXIT
display_start 960 900 wm

p=$(new_profile)
seed_running "$p" 0
launch_app "$p"
win=$(wait_window "$APP_PID" 30) || { echo "FAIL hidden-count: no window" >&2; exit 1; }
wait_stored_change "$p" 30 >/dev/null || { echo "FAIL hidden-count: the task never counted" >&2; exit 1; }

case $mode in
  minimised)
    xdotool windowminimize --sync "$win"
    state=$(xprop -id "$win" _NET_WM_STATE)
    case $state in *HIDDEN*) ;; *) echo "FAIL hidden-count: the window did not minimise ($state)" >&2; exit 1 ;; esac
    ;;
  covered)
    # A plain window over the whole screen, above the app.
    xmessage -geometry 960x900+0+0 -bg black "covering" &
    HARNESS_PIDS+=("$!")
    sleep 1
    ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
sleep 1
read -r t1 v1 < <(wait_stored_change "$p" 20)
sleep "$secs"
read -r t2 v2 < <(wait_stored_change "$p" 20) || { echo "FAIL hidden-count: counting stopped while $mode" >&2; exit 1; }

counted=$((v2 - v1))
awk -v c="$counted" -v t1="$t1" -v t2="$t2" -v mode="$mode" 'BEGIN {
  wall = (t2 - t1) / 1000; diff = c - wall; if (diff < 0) diff = -diff
  tol = wall * 0.01; if (tol < 1.5) tol = 1.5
  ok = diff <= tol
  printf "%s hidden-count (%s): counted %d s over %.1f s of wall time (%+.2f %%; tolerance %.1f s)\n",
    ok ? "PASS" : "FAIL", mode, c, wall, 100 * (c - wall) / wall, tol
  exit ok ? 0 : 1 }'
