#!/usr/bin/env bash
# Start-up: milliseconds from process start to the first completed render of
# the panel, under Xvfb (no window manager), median of RUNS runs after one
# warm-up run; and the same page in Debian's Chromium in app mode, served by
# orvalen-serve, as the comparison.
#
# What "completed render" means here: frame_watch grabs the whole screen
# every few milliseconds from just before the fork; with the default record
# the panel is static, so the first frame from which the screen never
# changes again is the completed render. "first pixels" is the first frame
# that differs from the empty screen (the window's first paint).
#   bench/startup.sh [RUNS=5]
set -euo pipefail
source "$(dirname "$0")/../tests/harness/desktop.sh"
source "$(dirname "$0")/lib/procs.sh"
runs=${1:-5}
watch=$ORVALEN_ROOT/build-bench/bench/frame_watch
[ -x "$watch" ] || { echo "build the benchmarks first: bench/run-all.sh builds them" >&2; exit 1; }
trap harness_cleanup EXIT
display_start 960 900

# one LABEL WINDOW_MS CMD...: prints "first settled" in ms.
one() {
  local ms=$1; shift
  "$watch" launch "$ms" -- "$@" 2>/dev/null | awk '/^first_change_ms/ {f=$2} /^settled_ms/ {s=$2} END {print f, s}'
}

report() {  # report LABEL FILE
  printf '%-34s first pixels %7s ms   completed render %7s ms   (runs: %s)\n' "$1" \
    "$(cut -d' ' -f1 "$2" | median)" "$(cut -d' ' -f2 "$2" | median)" "$(cut -d' ' -f2 "$2" | tr '\n' ' ')"
}

p=$(new_profile)
app=$(mktemp "$HARNESS_TMP/app.XXXXXX")
one 4000 env $(profile_env "$p") "$ORVALEN_BIN" >/dev/null  # warm-up: creates the profile, fills the file cache
for i in $(seq "$runs"); do
  one 4000 env $(profile_env "$p") "$ORVALEN_BIN" >>"$app"
done
report "orvalen (WebKitGTK)" "$app"

port=$((20000 + RANDOM % 20000))
"$ORVALEN_SERVE" --port "$port" >/dev/null 2>&1 &
HARNESS_PIDS+=("$!")
sleep 0.5
cp=$(new_profile)
chr=$(mktemp "$HARNESS_TMP/chr.XXXXXX")
chromium_cmd=(/usr/lib/chromium/chromium --no-sandbox --disable-background-networking --disable-component-update
  --disable-sync --no-first-run --user-data-dir="$cp/chromium" --app="http://127.0.0.1:$port/dashboard.html")
one 6000 env HOME="$cp/home" "${chromium_cmd[@]}" >/dev/null
for i in $(seq "$runs"); do one 6000 env HOME="$cp/home" "${chromium_cmd[@]}" >>"$chr"; done
report "chromium --app (orvalen-serve)" "$chr"
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
