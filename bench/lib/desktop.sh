# Shared helpers for the desktop benchmarks and reliability checks (bash).
# Source it; it defines functions only. Everything it starts is stopped by
# desk_cleanup, by process id.

ORVALEN_ROOT=${ORVALEN_ROOT:-$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)}
ORVALEN_BIN=${ORVALEN_BIN:-$ORVALEN_ROOT/build/host/orvalen}
ORVALEN_SERVE=${ORVALEN_SERVE:-$ORVALEN_ROOT/build/host/orvalen-serve}
STORE_JS=$ORVALEN_ROOT/bench/lib/store.js
DESK_PIDS=()
DESK_TMP=

# desk_start [WIDTH HEIGHT [wm]]: a private Xvfb display (and openbox when
# the third argument is "wm"); sets DISPLAY.
desk_start() {
  local w=${1:-960} h=${2:-900} n
  DESK_TMP=$(mktemp -d /tmp/orvalen-desk.XXXXXX)
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 "${w}x${h}x24" -nolisten tcp -noreset >"$DESK_TMP/xvfb.log" 2>&1 &
    local xpid=$!
    local i
    for i in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      kill -0 "$xpid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$xpid" 2>/dev/null && [ -e "/tmp/.X11-unix/X$n" ]; then
      DESK_PIDS+=("$xpid")
      DESK_XVFB=$xpid
      export DISPLAY=":$n"
      break
    fi
  done
  [ -n "${DESK_XVFB:-}" ] || { echo "cannot start Xvfb" >&2; return 1; }
  if [ "${3:-}" = wm ]; then
    openbox --sm-disable >"$DESK_TMP/openbox.log" 2>&1 &
    DESK_PIDS+=("$!")
    sleep 0.5
  fi
}

desk_cleanup() {
  local p
  for p in "${DESK_PIDS[@]}"; do kill "$p" 2>/dev/null || true; done
  sleep 0.3
  for p in "${DESK_PIDS[@]}"; do kill -9 "$p" 2>/dev/null || true; done
  DESK_PIDS=()
  [ -n "$DESK_TMP" ] && rm -rf "$DESK_TMP"
  DESK_TMP=
}

# A fresh HOME / XDG_DATA_HOME under the temp folder; prints its path.
desk_profile() {
  local p
  p=$(mktemp -d "$DESK_TMP/profile.XXXXXX")
  mkdir -p "$p/home" "$p/data" "$p/cache" "$p/config"
  echo "$p"
}

# desk_launch PROFILE: starts the app with that profile in its own process
# group; sets APP_PID.
desk_launch() {
  local p=$1
  HOME=$p/home XDG_DATA_HOME=$p/data XDG_CACHE_HOME=$p/cache XDG_CONFIG_HOME=$p/config \
    setsid "$ORVALEN_BIN" >"$p/app.log" 2>&1 &
  APP_PID=$!
  disown "$APP_PID" 2>/dev/null || true
  DESK_PIDS+=("$APP_PID")
}

# The process and all its living descendants, one id a line.
tree_pids() {
  local root=$1 pid ppid f
  declare -A kids=()
  for f in /proc/[0-9]*/stat; do
    { read -r pid _ < "$f"; } 2>/dev/null || continue
    ppid=$(sed -E 's/^.*\) [A-Za-z] ([0-9]+).*/\1/' "$f" 2>/dev/null) || continue
    kids[$ppid]+=" $pid"
  done
  local queue=("$root") out=()
  while [ ${#queue[@]} -gt 0 ]; do
    pid=${queue[0]}; queue=("${queue[@]:1}")
    [ -d "/proc/$pid" ] || continue
    out+=("$pid")
    for f in ${kids[$pid]:-}; do queue+=("$f"); done
  done
  printf '%s\n' "${out[@]}"
}

# Clock ticks of user + system time of a process (without its children).
proc_ticks() {
  sed -E 's/^.*\) //' "/proc/$1/stat" 2>/dev/null | awk '{print $12 + $13}'
}

# "pid ticks" for the whole tree, so a caller can diff per process.
tree_ticks() {
  local p
  for p in $(tree_pids "$1"); do echo "$p $(proc_ticks "$p")"; done
}

# Summed proportional set size of the tree, in kB.
tree_pss_kb() {
  local p sum=0 v
  for p in $(tree_pids "$1"); do
    v=$(awk '/^Pss:/ {print $2}' "/proc/$p/smaps_rollup" 2>/dev/null)
    sum=$((sum + ${v:-0}))
  done
  echo "$sum"
}

tree_names() {
  local p
  for p in $(tree_pids "$1"); do printf '%s ' "$(cat "/proc/$p/comm" 2>/dev/null)"; done
  echo
}

# The app's main window id (waits up to 20 s).
app_window() {
  local i w
  for i in $(seq 200); do
    w=$(xdotool search --all --onlyvisible --pid "$1" --name '^Orvalen$' 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# Seconds counted for the running task, as stored on disk (empty if none).
stored_elapsed() {
  node "$STORE_JS" read "$1/data" 2>/dev/null | node -e '
    let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
      try { const r = JSON.parse(s); const k = new Date().toISOString().split("T")[0];
        console.log(r.history[k].tasks.focus_work.elapsedSeconds); } catch (e) { }
    });'
}

# Waits until the stored count changes; prints "epoch_ms value" of the change.
wait_stored_change() {
  local p=$1 limit=${2:-30} before now v t
  before=$(stored_elapsed "$p")
  local until=$(( $(date +%s) + limit ))
  while [ "$(date +%s)" -lt "$until" ]; do
    v=$(stored_elapsed "$p")
    t=$(date +%s%3N)
    if [ -n "$v" ] && [ "$v" != "$before" ]; then echo "$t $v"; return 0; fi
    sleep 0.05
  done
  return 1
}

median() { sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else if (NR%2) print a[(NR+1)/2]; else printf "%.1f\n", (a[NR/2]+a[NR/2+1])/2}'; }
