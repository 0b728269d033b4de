# Local storage in the per-user data folder: kept across runs, and the page's
# one-second tick keeps counting while the window is minimised.

running_record() {
  local today elapsed=$1
  today=$(date -u +%F)
  printf '{"settings":{"role":"general","tasks":[{"id":"desk","name":"桌面测试","targetHours":1,"startTime":"00:00","endTime":"23:59","isParallel":false}],"account":{"username":"","passwordHash":""}},"history":{"%s":{"notes":"","tasks":{"desk":{"completed":false,"elapsedSeconds":%d,"status":"running","promptedEnd":false}}}}}' "$today" "$elapsed"
}

elapsed_of() { read_store "$1" "$GUEST_KEY" | grep -o '"elapsedSeconds":[0-9]*' | head -1 | cut -d: -f2; }

# Waits until the stored elapsed seconds exceed $2; prints the value.
wait_elapsed_above() {
  local home=$1 floor=$2 limit=${3:-90} e
  for ((i = 0; i < limit * 2; i++)); do
    e=$(elapsed_of "$home")
    if [ -n "$e" ] && [ "$e" -gt "$floor" ]; then echo "$e"; return 0; fi
    sleep 0.5
  done
  echo "${e:-none}"
  return 1
}

test_storage_survives_restart() {
  local home win e1 e2 e3
  home=$(new_home)
  export TZ
  TZ=$(noon_zone)
  seed_store "$home" "$GUEST_KEY" "$(running_record 5)"
  seed_store "$home" "unrelated_key" '{"kept":true}'

  start_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  # The page found the seeded running task and counts on from it, saving each second.
  e1=$(wait_elapsed_above "$home" 6) || fail "the page did not count on from the stored record (elapsed $e1)"
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  e2=$(elapsed_of "$home")
  [ -n "$e2" ] && [ "$e2" -ge "$e1" ] || fail "after close the store holds $e2, had $e1"

  start_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window on the second run"; return; }
  e3=$(wait_elapsed_above "$home" "$e2") || fail "second run did not resume from $e2 (got $e3)"
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after second close: $CLOSE_RC"
  read_store "$home" "$GUEST_KEY" | grep -q '"name":"桌面测试"' || fail "task name lost: $(read_store "$home" "$GUEST_KEY")"
  [ "$(read_store "$home" unrelated_key)" = '{"kept":true}' ] || fail "another key was lost"
}

test_minimised_window_keeps_counting() {
  local home win e0 e1 t0 t1
  home=$(new_home)
  export TZ
  TZ=$(noon_zone)
  seed_store "$home" "$GUEST_KEY" "$(running_record 0)"
  start_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window"; return; }
  wait_elapsed_above "$home" 1 >/dev/null || { fail "the tick never ran"; close_window "$win" "$APP_PID"; return; }

  xdotool windowminimize "$win"
  sleep 2  # let the page notice it is hidden
  e0=$(elapsed_of "$home"); t0=$(date +%s.%N)
  sleep 12
  e1=$(elapsed_of "$home"); t1=$(date +%s.%N)
  # Throttled timers fire about every other second; demand clearly more.
  local wall counted
  wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%d", b - a}')
  counted=$((e1 - e0))
  echo "    counted $counted s in $wall s while minimised"
  [ $((counted * 4)) -ge $((wall * 3)) ] || fail "counted $counted s in $wall s while minimised"

  wmctrl -i -a "$win" 2>/dev/null
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
}

run_test "local storage survives a restart in the per-user data folder" test_storage_survives_restart
run_test "a minimised window keeps its one-second tick" test_minimised_window_keeps_counting
