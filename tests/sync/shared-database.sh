#!/usr/bin/env bash
# Two orvalen-sync processes on different ports share one PostgreSQL
# database: a session made on one is valid on the other, a push through one
# is pulled through the other, and a logout on one ends the session on both.
# Needs PG_CLUSTER_DIR, PG_CLUSTER_PORT and PG_CONNINFO from pg_cluster_start.
set -euo pipefail
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done; rm -rf "$work"' EXIT
dbname=shared_$$
psql "$PG_CONNINFO" -q -c "CREATE DATABASE $dbname"
db=postgresql://postgres@127.0.0.1:$PG_CLUSTER_PORT/$dbname
sync_add_user "$db" alice pw
a=$(free_port)
sync_start "$db" "$a" "$work/a.log" --no-access-log; pids+=("$SYNC_PID")
b=$(free_port)
sync_start "$db" "$b" "$work/b.log" --no-access-log; pids+=("$SYNC_PID")
SYNC_PID=

expect "login on the first process" 200 "$(sync_login "$a" alice pw "$work/jar")"
# The jar names 127.0.0.1 without a port, so curl sends the cookie to both.
expect "the second process knows the session" '{"authenticated":true,"username":"alice"}' \
  "$(curl -s -b "$work/jar" "http://127.0.0.1:$b/api/auth/status")"
sync_record 1 1000 >"$work/record.json"
expect "a push through the second process" '{"ok":true,"version":1}' "$(sync_push "$b" "$work/jar" "$work/record.json")"
expect "is pulled through the first" 200 "$(sync_pull "$a" "$work/jar" "$work/pulled")"
if cmp -s "$work/pulled" "$work/record.json"; then pass "byte for byte"; else fail "byte for byte"; fi
curl -s -o /dev/null -b "$work/jar" -H 'Content-Type: application/json' -d '{}' "http://127.0.0.1:$a/api/auth/logout"
expect "a logout on the first ends the session on the second" '{"authenticated":false,"username":""}' \
  "$(curl -s -b "$work/jar" "http://127.0.0.1:$b/api/auth/status")"
echo "shared database: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
