# Helpers for the desktop tests: start the real binary in a private home,
# find its window, take screenshots, close it the way a window manager does.
# Sourced by run.sh; expects DISPLAY to be a private Xvfb with a window manager.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
APP=${ORVALEN_BIN:-$ROOT/build/host/orvalen}
SHOTS=$ROOT/test-results/desktop
STORE_NAME=app.orvalen.dashboard/localstorage/orvalen_orvalen.localhost_0.localstorage
GUEST_KEY=dayloom_v16_guest_data
mkdir -p "$SHOTS"

PASSED=0
FAILED=0

fail() {
  echo "    FAIL: $*" >&2
  CURRENT_FAILED=1
}

# run_test NAME FUNCTION: runs one test function in a subshell and counts it.
# ONLY (run.sh's argument) limits the run to names containing it.
run_test() {
  local name=$1 fn=$2 start=$SECONDS
  [[ -z "${ONLY:-}" || "$name" == *"$ONLY"* ]] || return 0
  echo "--- $name"
  if ( CURRENT_FAILED=0; set +e; "$fn"; exit "$CURRENT_FAILED" ); then
    echo "    ok ($((SECONDS - start)) s)"
    PASSED=$((PASSED + 1))
  else
    echo "    FAILED ($((SECONDS - start)) s)"
    FAILED=$((FAILED + 1))
  fi
}

# A fresh home so a test never touches the user's data.
new_home() {
  local t
  t=$(mktemp -d "${TMPDIR:-/tmp}/orvalen-desktop.XXXXXX")
  mkdir -p "$t/data" "$t/cache" "$t/config"
  echo "$t"
}

# start_app HOME: starts the app in HOME; sets APP_PID, writes stderr to HOME/stderr.
start_app() {
  local home=$1
  HOME=$home XDG_DATA_HOME=$home/data XDG_CACHE_HOME=$home/cache XDG_CONFIG_HOME=$home/config \
    "$APP" >"$home/stdout" 2>>"$home/stderr" &
  APP_PID=$!
}

# wait_window PID [TIMEOUT]: prints the id of the visible window titled Orvalen.
wait_window() {
  local pid=$1 limit=${2:-90} w
  for ((i = 0; i < limit * 5; i++)); do
    w=$(xdotool search --all --onlyvisible --pid "$pid" --name '^Orvalen$' 2>/dev/null | head -1)
    if [ -n "$w" ]; then
      echo "$w"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.2
  done
  return 1
}

# geometry WIN: prints "X Y W H" of the client area.
geometry() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF}
                           /^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print x, y, w, h}'
}

# resize_to WIN W H [EW EH]: asks for a client size and prints the size the
# window has ("W H") once it reaches EW x EH (default: the request), or after 10 s.
resize_to() {
  local win=$1 want="${4:-$2} ${5:-$3}" w h
  xdotool windowsize "$win" "$2" "$3"
  for ((i = 0; i < 50; i++)); do
    sleep 0.2
    read -r _ _ w h <<<"$(geometry "$win")"
    [ "$w $h" = "$want" ] && break
  done
  echo "$w $h"
}

screen_size() {
  xwininfo -root | awk '/^ *Width:/{w=$NF} /^ *Height:/{h=$NF} END{print w, h}'
}

# colours WIN FILE: saves the client area as FILE and prints its colour count.
colours() {
  local g
  read -r x y w h <<<"$(geometry "$1")"
  import -silent -window root -crop "${w}x${h}+${x}+${y}" +repage "$2" 2>/dev/null || return 1
  convert "$2" -format %k info:
}

# wait_rendered WIN FILE [TIMEOUT]: waits until the client area shows a drawn
# page rather than the empty window background.
wait_rendered() {
  local n=0 limit=${3:-90}
  for ((i = 0; i < limit * 2; i++)); do
    n=$(colours "$1" "$2" || echo 0)
    [ "${n:-0}" -gt 200 ] && return 0
    sleep 0.5
  done
  return 1
}

# close_window WIN PID [TIMEOUT]: sends the window manager's close message and
# sets CLOSE_RC to the process's exit status ("timeout" if it stays up).
# Not for $(...): only this shell can wait for the process.
close_window() {
  local win=$1 pid=$2 limit=${3:-30}
  wmctrl -i -c "$win"
  for ((i = 0; i < limit * 10; i++)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      CLOSE_RC=$?
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  CLOSE_RC=timeout
  return 1
}

# Local storage of the page origin, as WebKit keeps it: table ItemTable, values UTF-16LE.
store_file() { echo "$1/data/$STORE_NAME"; }

seed_store() {
  local file key=$2 json=$3 hex
  file=$(store_file "$1")
  mkdir -p "$(dirname "$file")"
  hex=$(printf '%s' "$json" | iconv -f UTF-8 -t UTF-16LE | od -An -v -tx1 | tr -d ' \n')
  sqlite3 "$file" "CREATE TABLE IF NOT EXISTS ItemTable (key TEXT UNIQUE ON CONFLICT REPLACE, value BLOB NOT NULL ON CONFLICT FAIL);
                   INSERT INTO ItemTable VALUES('$key', X'$hex');"
}

# read_store HOME KEY: prints the stored value as UTF-8 (read-only: the app may hold the file open).
read_store() {
  local hex
  hex=$(sqlite3 -readonly "$(store_file "$1")" "SELECT hex(value) FROM ItemTable WHERE key='$2'" 2>/dev/null)
  [ -n "$hex" ] || return 1
  printf '%b' "$(printf '%s' "$hex" | sed 's/../\\x&/g')" | iconv -f UTF-16LE -t UTF-8
}

# A POSIX zone in which it is now about noon, so a seeded slot of 00:00-23:59
# is open for the whole test whatever the hour it runs at.
noon_zone() {
  local k=$((12 - 10#$(date -u +%H)))
  echo "ORV$((-k))"
}
