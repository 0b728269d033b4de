#!/usr/bin/env bash
# Orvalen Sync benchmark: wrk against the real service on loopback, with
# Debian's nginx serving a 50-byte file in the same run as the ceiling.
# Prints requests/s and 50th/99th percentile latency for each figure, on
# SQLite and on a throwaway PostgreSQL cluster, resident memory idle and with
# 1,000 keep-alive connections, then a table of figure, goal, nginx ceiling
# and verdict. Figures only; nothing is asserted.
#   bench/sync.sh [SECONDS-PER-RUN]     (default 8; needs scripts/build.sh first)
#   ORVALEN_BENCH_PORT=18412            first of three loopback ports used
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
source "$repo/tests/sync/lib.sh"
seconds=${1:-8}
base=${ORVALEN_BENCH_PORT:-18412}
nginx_port=$base sync_port=$((base + 1))
work=$(mktemp -d)
nginx_pid=
cleanup() {
  sync_stop
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  pg_cluster_stop
  rm -rf "$work"
}
trap cleanup EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

# --- nginx, the ceiling: a 50-byte static file over keep-alive -------------
mkdir -p "$work/nginx/www"
chmod 755 "$work"  # nginx's workers run as an unprivileged user
head -c 50 /dev/zero | tr '\0' 'x' >"$work/nginx/www/f.txt"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server { listen 127.0.0.1:$nginx_port; root $work/nginx/www; }
}
CONF
nginx -c "$work/nginx/nginx.conf" -p "$work/nginx" &
nginx_pid=$!
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$nginx_port/f.txt" && break; sleep 0.1; done

# --- records: four tasks with 1 day, 1 year and 5 years of history ---------
for spec in 1day:0 1year:365 5years:1825; do
  node "$repo/bench/lib/store.js" history-record "${spec#*:}" | tr -d '\n' >"$work/${spec%%:*}.json"
done

# Processor time of a process and its children in milliseconds (user + system).
cpu_ms() {
  local pids
  pids="$1 $(ps --ppid "$1" -o pid= | tr '\n' ' ')"
  for p in $pids; do cat "/proc/$p/stat"; done 2>/dev/null \
    | awk -v hz="$(getconf CLK_TCK)" '{ sub(/^.*\) /, ""); t += $12 + $13 } END { print t * 1000 / hz }'
}

# run NAME CONNECTIONS URL [METHOD BODY_FILE COOKIE]: one wrk run, its RESULT
# line kept in $work/NAME, with the service's processor time per request (the
# steadier figure on a shared machine) when it runs.
run() {
  local name=$1 conns=$2 url=$3 before=0 pid=${SYNC_PID:-${nginx_pid}}
  before=$(cpu_ms "$pid")
  METHOD=${4:-GET} BODY_FILE=${5:-} COOKIE=${6:-} \
    wrk -t2 -c"$conns" -d"${seconds}s" --latency -s "$here/lib/wrk-request.lua" "$url" \
    | sed -n 's/^RESULT //p' | tr -d '\n' >"$work/$name"
  local requests
  requests=$(sed -n 's/.*requests=\([0-9]*\).*/\1/p' "$work/$name")
  awk -v a="$before" -v b="$(cpu_ms "$pid")" -v n="$requests" \
    'BEGIN { printf " cpu_ms=%.3f", (n > 0 ? (b - a) / n : 0) }' >>"$work/$name"
  printf '%-34s %s\n' "$name" "$(cat "$work/$name")"
  if [ "$(get "$name" non2xx)" != 0 ]; then echo "  (answers other than 2xx: the figure is not comparable)"; fi
}
get() { sed -n "s/.*$2=\([0-9.]*\).*/\1/p" "$work/$1"; }
rss_mb() { awk '/^VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }

run nginx-static 64 "http://127.0.0.1:$nginx_port/f.txt"

pg_cluster_start
for engine in sqlite postgresql; do
  if [ "$engine" = sqlite ]; then db=$work/sync.db; else db=$PG_URL; fi
  sync_add_user "$db" bench bench-password
  sync_start "$db" "$sync_port" "$work/service-$engine.log" --no-access-log --keep-versions 30
  sleep 1
  echo "$engine: resident memory idle: $(rss_mb "$SYNC_PID") MB" | tee "$work/$engine-idle"
  [ "$(sync_login "$sync_port" bench bench-password "$work/jar")" = 200 ] || { echo "login failed" >&2; exit 1; }
  cookie="orvalen_session=$(awk '$6 == "orvalen_session" { print $7 }' "$work/jar")"
  url=http://127.0.0.1:$sync_port

  node "$here/lib/hold-connections.js" "$sync_port" 1000 /api/auth/status "$cookie" >"$work/hold.out" &
  hold=$!
  for _ in $(seq 300); do grep -q ready "$work/hold.out" && break; sleep 0.1; done
  echo "$engine: resident memory with 1,000 keep-alive connections: $(rss_mb "$SYNC_PID") MB" | tee "$work/$engine-held"
  kill "$hold"; wait "$hold" 2>/dev/null || true

  run "$engine-status" 64 "$url/api/auth/status" GET "" "$cookie"
  for size in 1day 1year 5years; do
    run "$engine-push-$size" 64 "$url/api/sync" POST "$work/$size.json" "$cookie"
    run "$engine-pull-$size" 64 "$url/api/data" GET "" "$cookie"
  done
  printf '{"username":"bench","password":"bench-password"}' >"$work/login.json"
  run "$engine-login" 8 "$url/api/auth/login" POST "$work/login.json" ""
  echo "$engine: resident memory after the runs: $(rss_mb "$SYNC_PID") MB"
  sync_stop
done

echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
nginx_rps=$(get nginx-static rps)
bytes() { wc -c <"$work/$1.json" | awk '{ printf "%.0f kB", $1 / 1000 }'; }

verdict() { if awk "BEGIN { exit !($1) }"; then echo met; else echo missed; fi; }
echo
printf '| %-44s | %-22s | %-14s | %-34s | %-6s |\n' figure goal "nginx ceiling" "result (req/s, p50, p99, service cpu per request)" verdict
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..46})" "$(printf -- '-%.0s' {1..24})" "$(printf -- '-%.0s' {1..16})" "$(printf -- '-%.0s' {1..36})" "$(printf -- '-%.0s' {1..8})"
row() { printf '| %-44s | %-22s | %-14s | %-34s | %-6s |\n' "$1" "$2" "$3" "$4" "$5"; }
fmt() { printf '%.0f/s, %.2f ms, %.2f ms (cpu %.2f ms)' "$(get "$1" rps)" "$(get "$1" p50)" "$(get "$1" p99)" "$(get "$1" cpu_ms)"; }
for engine in sqlite postgresql; do
  s=$engine-status
  row "$engine: status checks, 64 connections" ">= 50 % of nginx" "$(printf '%.0f/s (cpu %.3f ms)' "$nginx_rps" "$(get nginx-static cpu_ms)")" "$(fmt "$s")" \
    "$(verdict "$(get "$s" rps) >= 0.5 * $nginx_rps")"
  row "$engine: status checks p99, 64 connections" "<= 10 ms" "$(printf '%.2f ms' "$(get nginx-static p99)")" "$(get "$s" p99) ms" \
    "$(verdict "$(get "$s" p99) <= 10")"
  for size in 1day 1year 5years; do
    goal=-; v=-
    if [ "$size" = 5years ] && [ "$engine" = sqlite ]; then goal=">= 100 pushes/s"; v=$(verdict "$(get "$engine-push-$size" rps) >= 100"); fi
    row "$engine: push $size ($(bytes "$size"))" "$goal" "" "$(fmt "$engine-push-$size")" "$v"
    row "$engine: pull $size" "-" "" "$(fmt "$engine-pull-$size")" "-"
  done
  row "$engine: logins (Argon2id, 64 MiB, 2 passes), 8 conn." "- (bound by Argon2id)" "" "$(fmt "$engine-login")" "-"
  idle=$(sed 's/.*: \([0-9.]*\) MB/\1/' "$work/$engine-idle")
  held=$(sed 's/.*: \([0-9.]*\) MB/\1/' "$work/$engine-held")
  row "$engine: resident memory idle" "<= 30 MB" "" "$idle MB" "$(verdict "$idle <= 30")"
  row "$engine: resident memory, 1,000 keep-alive conn." "<= 100 MB" "" "$held MB" "$(verdict "$held <= 100")"
done
