# Desktop harness: what the desktop tests, the reliability checks and the
# benchmarks share to drive the real app. A private X display (and openbox
# when asked), throw-away profiles, the app started in its own process group,
# its window found by name, screenshots, and the stored record read and seeded
# through store.js. Source it; everything it starts is recorded and stopped
# by harness_cleanup, by process id.
#
# The app runs in a zone where it is about noon (TZ is exported), so the
# running-task fixture's all-day slot is open whatever the hour, and the local
# date is the UTC date.

HARNESS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ORVALEN_ROOT=${ORVALEN_ROOT:-$(cd "$HARNESS_DIR/../.." && pwd)}
ORVALEN_BIN=${ORVALEN_BIN:-$ORVALEN_ROOT/build/host/orvalen}
ORVALEN_SERVE=${ORVALEN_SERVE:-$ORVALEN_ROOT/build/host/orvalen-serve}
export STORE_JS=$HARNESS_DIR/store.js
HARNESS_PIDS=()
HARNESS_TMP=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-harness.XXXXXX")
XVFB_PID=

# A zone in which it is now about noon (an IANA name, which browsers take too).
noon_zone() {
  local k=$((12 - 10#$(date -u +%H)))
  if ((k > 0)); then echo "Etc/GMT-$k"; elif ((k < 0)); then echo "Etc/GMT+$((-k))"; else echo "Etc/GMT"; fi
}
export TZ=${ORVALEN_TZ:-$(noon_zone)}

# display_start [WIDTH HEIGHT [wm]]: a private Xvfb on a display number it
# picks itself (and openbox when the third argument is "wm"); sets DISPLAY.
display_start() {
  local w=${1:-960} h=${2:-900} n= i
  Xvfb -displayfd 9 -screen 0 "${w}x${h}x24" -nolisten tcp -noreset \
    9>"$HARNESS_TMP/display" >"$HARNESS_TMP/xvfb.log" 2>&1 &
  XVFB_PID=$!
  HARNESS_PIDS+=("$XVFB_PID")
  for ((i = 0; i < 100; i++)); do
    n=$(head -1 "$HARNESS_TMP/display" 2>/dev/null)
    [ -n "$n" ] && break
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$n" ] || { echo "cannot start Xvfb: $(cat "$HARNESS_TMP/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$n"
  if [ "${3:-}" = wm ]; then
    HOME=$HARNESS_TMP openbox --sm-disable >"$HARNESS_TMP/openbox.log" 2>&1 &
    HARNESS_PIDS+=("$!")
    for ((i = 0; i < 100; i++)); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
  fi
}

# Stops everything this shell started (apps by process group), the display
# last, and removes the profiles.
harness_cleanup() {
  local p
  for p in "${HARNESS_PIDS[@]}"; do kill -- "-$p" 2>/dev/null || kill "$p" 2>/dev/null || true; done
  sleep 0.3
  for p in "${HARNESS_PIDS[@]}"; do kill -9 -- "-$p" 2>/dev/null || kill -9 "$p" 2>/dev/null || true; done
  for p in "${HARNESS_PIDS[@]}"; do wait "$p" 2>/dev/null || true; done
  HARNESS_PIDS=()
  [ -n "$HARNESS_TMP" ] && rm -rf "$HARNESS_TMP"
  HARNESS_TMP=
}

# new_profile: a fresh home (home, data, cache, config) under the harness's
# temporary folder; prints its path.
new_profile() {
  local p
  p=$(mktemp -d "$HARNESS_TMP/profile.XXXXXX")
  mkdir -p "$p/home" "$p/data" "$p/cache" "$p/config"
  echo "$p"
}

# profile_env PROFILE: the environment that points a program at the profile.
profile_env() {
  echo "HOME=$1/home XDG_DATA_HOME=$1/data XDG_CACHE_HOME=$1/cache XDG_CONFIG_HOME=$1/config"
}

# launch_app PROFILE: starts the app with that profile as the leader of its
# own process group (so the whole tree can be signalled at once); sets
# APP_PID. Output goes to PROFILE/stdout and PROFILE/stderr.
launch_app() {
  local p=$1
  env $(profile_env "$p") setsid "$ORVALEN_BIN" >>"$p/stdout" 2>>"$p/stderr" &
  APP_PID=$!
  HARNESS_PIDS+=("$APP_PID")
}

# wait_window PID [TIMEOUT=90]: prints the id of the app's visible window
# titled Orvalen (GTK's leader window and WebKit's make others).
wait_window() {
  local pid=$1 limit=${2:-90} w i
  for ((i = 0; i < limit * 10; i++)); do
    w=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Orvalen$' 2>/dev/null | head -1)
    [ -n "$w" ] && { echo "$w"; return 0; }
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# geometry WIN: prints "X Y W H" of the client area.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                           /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}

screen_size() {
  xwininfo -root | awk '/^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w, h}'
}

# resize_to WIN W H [EW EH]: asks for a client size and prints the size the
# window has ("W H") once it reaches EW x EH (default: the request), or after 10 s.
resize_to() {
  local win=$1 want="${4:-$2} ${5:-$3}" w h i
  xdotool windowsize "$win" "$2" "$3"
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    read -r _ _ w h <<<"$(geometry "$win")"
    [ "$w $h" = "$want" ] && break
  done
  echo "$w $h"
}

# shot WIN FILE: saves the client area as it is on screen.
shot() {
  local x y w h
  read -r x y w h <<<"$(geometry "$1")"
  import -silent -window root -crop "${w}x${h}+${x}+${y}" +repage "$2" 2>/dev/null
}

# colours WIN FILE: saves the client area as FILE and prints its colour count.
colours() {
  shot "$1" "$2" || return 1
  convert "$2" -format %k info:
}

# wait_rendered WIN FILE [TIMEOUT=90]: waits until the client area shows a
# drawn page rather than the empty window background.
wait_rendered() {
  local n=0 limit=${3:-90} i
  for ((i = 0; i < limit * 2; i++)); do
    n=$(colours "$1" "$2" || echo 0)
    [ "${n:-0}" -gt 200 ] && return 0
    sleep 0.5
  done
  return 1
}

# close_window WIN PID [TIMEOUT=30]: sends the window manager's close message
# and sets CLOSE_RC to the process's exit status ("timeout" if it stays up).
# Not for $(...): only the shell that started the app can wait for it.
close_window() {
  local win=$1 pid=$2 limit=${3:-30} i
  wmctrl -i -c "$win"
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      CLOSE_RC=$?
      return 0
    fi
    sleep 0.1
  done
  kill -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  CLOSE_RC=timeout
  return 1
}

# The stored record (store.js holds the keys, the file and its schema).
store_file() { node "$STORE_JS" path "$1/data"; }
# seed_store PROFILE TEXT [KEY]
seed_store() { printf '%s' "$2" | node "$STORE_JS" seed "$1/data" - "${3:-}"; }
# read_store PROFILE [KEY]: prints the stored text; fails when there is none.
read_store() { node "$STORE_JS" read "$1/data" "${2:-}" 2>/dev/null; }
# seed_running PROFILE [SECONDS]: stores a record whose first task runs in its
# slot with SECONDS counted today; keeps the text in PROFILE/record.json.
seed_running() {
  node "$STORE_JS" running-record "${2:-0}" >"$1/record.json" && node "$STORE_JS" seed "$1/data" "$1/record.json"
}
# stored_elapsed PROFILE [TASK_ID]: today's seconds of the running task as
# the next start loads them: the record key with the seconds that ticks save
# beside it (empty when there are none).
stored_elapsed() { node "$STORE_JS" elapsed "$1/data" "${2:-}" 2>/dev/null; }

# wait_stored_change PROFILE [TIMEOUT=30]: waits until that count changes;
# prints "epoch_ms value" of the change.
wait_stored_change() { node "$STORE_JS" wait-change "$1/data" "${2:-30}"; }

# wait_elapsed_above PROFILE FLOOR [TIMEOUT=90]: waits until the stored count
# exceeds FLOOR; prints the count (or the last one seen, and fails).
wait_elapsed_above() {
  local p=$1 floor=$2 limit=${3:-90} e end
  end=$(($(date +%s) + limit))
  while [ "$(date +%s)" -lt "$end" ]; do
    e=$(stored_elapsed "$p")
    if [ -n "$e" ] && [ "$e" -gt "$floor" ]; then echo "$e"; return 0; fi
    sleep 0.25
  done
  echo "${e:-none}"
  return 1
}
