#!/usr/bin/env bash
# Full disk: the data folder is a small tmpfs. A push that does not fit gets
# an error answer, never ok:true; earlier versions stay intact; reads keep
# working; pushes succeed again once space is freed. Needs root to mount
# (skipped with a message otherwise).
set -euo pipefail
source "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
data=$work/data
mkdir -p "$data"
cleanup() { sync_stop KILL; umount "$data" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
if ! mount -t tmpfs -o size=3m,mode=0700 orvalen-full-disk "$data" 2>"$work/mount.err"; then
  echo "SKIP full-disk check: cannot mount a tmpfs here ($(cat "$work/mount.err"))"
  exit 0
fi
port=$(free_port)
db=$data/sync.db

sync_add_user "$db" alice pw
sync_start "$db" "$port" "$work/service.log" --no-access-log
expect "login" 200 "$(sync_login "$port" alice pw "$work/jar")"
sync_record 1 200000 >"$work/first.json"
sync_record 2 400000 >"$work/second.json"
expect "a push with room to spare" '{"ok":true,"version":1}' "$(sync_push "$port" "$work/jar" "$work/first.json")"

# Fill what is left of the tmpfs.
dd if=/dev/zero of="$data/filler" bs=16k 2>/dev/null || true
answer=$(sync_push "$port" "$work/jar" "$work/second.json")
if [[ $answer == *'"ok":true'* ]]; then fail "a push on a full disk is not confirmed" "$answer"; else pass "a push on a full disk is not confirmed: $answer"; fi
expect "the login still reads as valid" '{"authenticated":true,"username":"alice"}' \
  "$(curl -s -b "$work/jar" "http://127.0.0.1:$port/api/auth/status")"
expect "the pull still answers" 200 "$(sync_pull "$port" "$work/jar" "$work/pulled")"
if cmp -s "$work/pulled" "$work/first.json"; then pass "the pull is the earlier record, byte for byte"; else fail "the pull is the earlier record, byte for byte"; fi

rm -f "$data/filler"
expect "the push succeeds once space is freed" '{"ok":true,"version":2}' "$(sync_push "$port" "$work/jar" "$work/second.json")"
sync_pull "$port" "$work/jar" "$work/pulled" >/dev/null
if cmp -s "$work/pulled" "$work/second.json"; then pass "and reads back byte for byte"; else fail "and reads back byte for byte"; fi
sync_stop
expect "versions 1 and 2 are stored, nothing else" "2 1" \
  "$("$ORVALEN_SYNC" versions alice --db "$db" | awk 'NR > 1 { printf "%s%s", sep, $1; sep=" " }')"
expect "PRAGMA integrity_check" ok "$(sqlite3 "$db" 'PRAGMA integrity_check')"
echo "full disk: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
