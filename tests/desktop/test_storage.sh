# Local storage in the per-user data folder, kept across runs. (Counting while
# the window is minimised is a reliability check: tests/reliability/hidden-count.sh.)

test_storage_survives_restart() {
  local home win e1 e2 e3
  home=$(new_profile)
  seed_running "$home" 5
  seed_store "$home" '{"kept":true}' unrelated_key

  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  # The page found the seeded running task and counts on from it, saving each second.
  e1=$(wait_elapsed_above "$home" 6) || fail "the page did not count on from the stored record (elapsed $e1)"
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  e2=$(stored_elapsed "$home")
  [ -n "$e2" ] && [ "$e2" -ge "$e1" ] || fail "after close the store holds $e2, had $e1"

  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window on the second run"; return; }
  e3=$(wait_elapsed_above "$home" "$e2") || fail "second run did not resume from $e2 (got $e3)"
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after second close: $CLOSE_RC"
  read_store "$home" | grep -q '"name":"深度工作"' || fail "task name lost: $(read_store "$home")"
  [ "$(read_store "$home" unrelated_key)" = '{"kept":true}' ] || fail "another key was lost"
}

run_test "local storage survives a restart in the per-user data folder" test_storage_survives_restart
