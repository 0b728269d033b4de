#!/usr/bin/env bash
# SIGKILL during a stream of pushes: after a restart every push that was
# answered ok:true reads back byte for byte, and the database passes its
# integrity check.
#   tests/sync/sigkill.sh sqlite|postgresql    (postgresql needs PG_URL and
#                                               PG_CLUSTER_DIR from pg_cluster_start)
set -euo pipefail
source "$(dirname "$0")/lib.sh"
engine=$1
work=$(mktemp -d)
trap 'sync_stop KILL; rm -rf "$work"' EXIT
port=$(free_port)
if [ "$engine" = sqlite ]; then
  db=$work/sync.db
else
  dbname=sigkill_$$
  psql "$PG_CONNINFO" -q -c "CREATE DATABASE $dbname"
  db=postgresql://postgres@127.0.0.1:$PG_CLUSTER_PORT/$dbname
  conninfo="host=$PG_CLUSTER_DIR port=$PG_CLUSTER_PORT user=postgres dbname=$dbname"
fi

sync_add_user "$db" alice pw
sync_start "$db" "$port" "$work/service.log" --keep-versions 100000 --no-access-log
expect "$engine: login" 200 "$(sync_login "$port" alice pw "$work/jar")"

# Two pushers, each writing its confirmed pushes as "version seq" lines.
pusher() {
  local id=$1 seq answer
  for i in $(seq 1 100000); do
    seq=$((id * 100000 + i))
    sync_record "$seq" $(( (i % 7) * 3000 + 100 )) >"$work/$seq.json"
    answer=$(sync_push "$port" "$work/jar" "$work/$seq.json") || break
    if [[ $answer == *'"ok":true'* ]]; then
      echo "$(sed 's/.*"version":\([0-9]*\).*/\1/' <<<"$answer") $seq" >>"$work/confirmed.$id"
    fi
  done
}
pusher 1 & p1=$!
pusher 2 & p2=$!
# Kill once a few dozen pushes are confirmed (bounded: at most 20 s), so the
# kill lands mid-stream however busy the machine is.
for _ in $(seq 200); do
  [ "$(cat "$work"/confirmed.* 2>/dev/null | wc -l)" -ge 30 ] && break
  sleep 0.1
done
kill -KILL "$SYNC_PID"
wait "$p1" "$p2" 2>/dev/null || true
SYNC_PID=
cat "$work"/confirmed.* >"$work/confirmed" 2>/dev/null || true
confirmed=$(wc -l <"$work/confirmed")
[ "$confirmed" -gt 10 ] && pass "$engine: $confirmed pushes confirmed before the kill" \
  || fail "$engine: pushes confirmed before the kill" "only $confirmed"

sync_start "$db" "$port" "$work/service.log" --no-access-log
missing=0 differing=0
while read -r version seq; do
  if [ "$engine" = sqlite ]; then
    sqlite3 "$db" "SELECT writefile('$work/back', body) FROM versions WHERE number = $version" >/dev/null
    if [ ! -f "$work/back" ]; then missing=$((missing + 1)); elif ! cmp -s "$work/back" "$work/$seq.json"; then differing=$((differing + 1)); fi
    rm -f "$work/back"
  else
    got=$(psql "$conninfo" -At -c "SELECT md5(body) FROM versions WHERE number = $version")
    if [ -z "$got" ]; then missing=$((missing + 1)); elif [ "$got" != "$(md5sum <"$work/$seq.json" | cut -d' ' -f1)" ]; then differing=$((differing + 1)); fi
  fi
done <"$work/confirmed"
expect "$engine: every confirmed push is stored (missing)" 0 "$missing"
expect "$engine: every confirmed push reads back byte for byte (differing)" 0 "$differing"

expect "$engine: the session survives the restart" 200 "$(sync_pull "$port" "$work/jar" "$work/latest")"
latest_seq=$(sed 's/.*"seq":\([0-9]*\).*/\1/' "$work/latest")
if [ -f "$work/$latest_seq.json" ] && cmp -s "$work/latest" "$work/$latest_seq.json"; then
  pass "$engine: the pull answers a whole pushed record byte for byte"
else
  fail "$engine: the pull answers a whole pushed record byte for byte" "$(head -c 200 "$work/latest")"
fi
sync_stop
if [ "$engine" = sqlite ]; then
  expect "$engine: PRAGMA integrity_check" ok "$(sqlite3 "$db" 'PRAGMA integrity_check')"
else
  if out=$(pg_as_owner "$PG_BIN/pg_amcheck" --install-missing -h "$PG_CLUSTER_DIR" -p "$PG_CLUSTER_PORT" -U postgres -d "$dbname" 2>&1); then
    pass "$engine: pg_amcheck finds no corruption"
  else
    fail "$engine: pg_amcheck finds no corruption" "$out"
  fi
fi
echo "sigkill ($engine): $passed passed, $failed failed"
[ "$failed" -eq 0 ]
