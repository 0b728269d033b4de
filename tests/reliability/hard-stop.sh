#!/usr/bin/env bash
# Hard stop: the program is killed with SIGKILL while a task runs. The record
# on disk must be intact and hold the seconds counted up to at most one
# second before the kill; the next start goes on counting from there.
# Runs three times: killing the host process alone, and its whole process
# group (host, web process and network process at once), with a small record;
# and the whole group with five years of history, whose record key the app
# rewrites only once a minute (the seconds between go to a small key).
#   tests/reliability/hard-stop.sh
set -euo pipefail
source "$(dirname "$0")/../harness/desktop.sh"
trap harness_cleanup EXIT
display_start 960 900
status=0

check_record() {  # check_record PROFILE DAYS: the record key's text parses and is whole
  read_store "$1" | DAYS=$2 node -e '
    const store = require(process.argv[1]);
    let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
      const r = JSON.parse(s);
      const day = r.history[store.dayKey(new Date())];
      const n = store.tasks().length;
      if (r.settings.tasks.length !== n || !day || Object.keys(day.tasks).length !== n) throw new Error("record not whole");
      if (Object.keys(r.history).length !== Number(process.env.DAYS) + 1) throw new Error("history not whole");
      if (day.tasks[store.RUNNING_TASK].status !== "running") throw new Error("task no longer running");
    });' "$STORE_JS"
}

run() {  # run host|group [DAYS of history]
  local target=$1 days=${2:-0} p t2 v2 t_kill v_kill expected
  p=$(new_profile)
  node "$STORE_JS" history-record "$days" 100 >"$p/record.json"
  node "$STORE_JS" seed "$p/data" "$p/record.json"
  [ "$days" = 0 ] || target="$target, $days days of history"
  launch_app "$p"
  wait_stored_change "$p" 30 >/dev/null || { echo "FAIL hard-stop ($target): the task never counted"; return 1; }
  sleep 3.3
  read -r t2 v2 < <(wait_stored_change "$p" 5)
  # Kill at a random phase within the next second.
  sleep "0.$((RANDOM % 9))"
  t_kill=$(date +%s%3N)
  if [ "${target%%,*}" = host ]; then kill -9 "$APP_PID"; else kill -9 -- "-$APP_PID"; fi
  wait "$APP_PID" 2>/dev/null || true
  # With the host alone killed, the page's processes live on until they see
  # it gone (longer on a busy machine) and may count meanwhile: the stored
  # count may run up to the moment the last of them ended.
  local pg i t_gone
  for ((i = 0; i < 40; i++)); do
    pg=$(pgrep -g "$APP_PID" 2>/dev/null | tr '\n' ' ' || true)
    [ -z "$pg" ] && break
    sleep 0.05
  done
  t_gone=$(date +%s%3N)
  [ -n "$pg" ] && { kill -9 -- "-$APP_PID" 2>/dev/null || true; sleep 0.5; }
  check_record "$p" "$days" || { echo "FAIL hard-stop ($target): the stored record is damaged"; return 1; }
  v_kill=$(stored_elapsed "$p")
  # What the page had counted at the kill: the last stored value seen, plus
  # the whole seconds since it appeared.
  expected=$(( v2 + (t_kill - t2) / 1000 ))
  local upto=$(( v2 + (t_gone - t2) / 1000 ))
  if [ "$v_kill" -lt $((expected - 1)) ] || [ "$v_kill" -gt $((upto + 1)) ]; then
    echo "FAIL hard-stop ($target): stored $v_kill s, counted about $expected s at the kill ($upto s when the last process ended)"
    return 1
  fi
  # The next start resumes from the stored seconds.
  launch_app "$p"
  local t3 v3
  read -r t3 v3 < <(wait_stored_change "$p" 30) || { echo "FAIL hard-stop ($target): no counting after restart"; return 1; }
  kill -TERM "$APP_PID" 2>/dev/null || true
  if [ "$v3" -le "$v_kill" ] || [ "$v3" -gt $((v_kill + 10)) ]; then
    echo "FAIL hard-stop ($target): after restart the count went from $v_kill to $v3"
    return 1
  fi
  echo "PASS hard-stop ($target): counted ~$expected s at the kill, stored $v_kill s, record intact, resumed at $v3 s"
  [ "${target%%,*}" = group ] || echo "     the page's processes ended $((t_gone - t_kill)) ms after the host"
  [ -z "$pg" ] || echo "     note: processes left in the group after killing the host: $pg"
}

run host || status=1
run group || status=1
run group 1826 || status=1
exit $status
