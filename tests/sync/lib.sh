# Helpers for driving the real orvalen-sync binary from shell tests and
# benchmarks. Source it; it needs curl and node.
#   ORVALEN_SYNC=path/to/orvalen-sync (default: build/service/orvalen-sync)

sync_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
ORVALEN_SYNC=${ORVALEN_SYNC:-$sync_repo/build/service/orvalen-sync}
# shellcheck source=../../scripts/lib/pg-cluster.sh
source "$sync_repo/scripts/lib/pg-cluster.sh"

free_port() { pg_free_port; }

# sync_add_user DB NAME PASSWORD
sync_add_user() {
  printf '%s\n' "$3" | "$ORVALEN_SYNC" user add "$2" --password-stdin --db "$1" 2>/dev/null
}

# sync_start DB PORT LOG [serve options...]: starts the service in the
# background, sets SYNC_PID and waits until it answers.
sync_start() {
  local db=$1 port=$2 log=$3
  shift 3
  "$ORVALEN_SYNC" serve --listen "127.0.0.1:$port" --db "$db" "$@" >>"$log" 2>&1 &
  SYNC_PID=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/api/auth/status" && return 0
    kill -0 "$SYNC_PID" 2>/dev/null || { echo "orvalen-sync ended at start-up:" >&2; tail -5 "$log" >&2; return 1; }
    sleep 0.1
  done
  echo "orvalen-sync did not answer on port $port" >&2
  return 1
}

# sync_stop [SIGNAL]: stops the service started last and waits for it.
sync_stop() {
  [ -n "${SYNC_PID:-}" ] || return 0
  kill "-${1:-TERM}" "$SYNC_PID" 2>/dev/null || true
  wait "$SYNC_PID" 2>/dev/null || true
  SYNC_PID=
}

# sync_login PORT NAME PASSWORD JAR: logs in, keeps the cookie in JAR, prints the status.
sync_login() {
  curl -s -o /dev/null -w '%{http_code}' -c "$4" -H 'Content-Type: application/json' \
    --data-binary "{\"username\":\"$2\",\"password\":\"$3\"}" "http://127.0.0.1:$1/api/auth/login"
}

# sync_push PORT JAR FILE: pushes the file as the record; prints the answer body.
sync_push() {
  curl -s -b "$2" -H 'Content-Type: application/json' --data-binary "@$3" "http://127.0.0.1:$1/api/sync"
}

# sync_pull PORT JAR OUT: writes the pulled record to OUT; prints the status.
sync_pull() {
  curl -s -o "$3" -w '%{http_code}' -b "$2" "http://127.0.0.1:$1/api/data"
}

# sync_record SEQ PAD_BYTES: a record as the page pushes it, with SEQ in it.
sync_record() {
  local pad
  pad=$(head -c "$2" /dev/zero | tr '\0' 'x')
  printf '{"settings":{"role":"general","seq":%s,"tasks":[],"account":{"username":"alice","passwordHash":""}},"history":{"2026-12-16":{"notes":"%s","tasks":{}}}}' "$1" "$pad"
}

# Test tallies shared by the shell tests.
passed=0 failed=0
pass() { passed=$((passed + 1)); echo "ok   $1"; }
fail() { failed=$((failed + 1)); echo "FAIL $1"; [ -z "${2:-}" ] || printf '%s\n' "$2" | sed 's/^/     /'; }
expect() { # expect NAME EXPECTED ACTUAL
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1" "expected: $2"$'\n'"got:      $3"; fi
}
