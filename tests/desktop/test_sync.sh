# The desktop program syncs through the real orvalen-sync on loopback: its
# window driven through WebKitGTK's WebDriver (the test build
# orvalen-automation), the scenario in sync-e2e.js.

SYNC_BIN=${ORVALEN_SYNC_BIN:-$ORVALEN_ROOT/build/service/orvalen-sync}
AUTOMATION_BIN=${ORVALEN_AUTOMATION_BIN:-$ORVALEN_ROOT/build/host/tests/orvalen-automation}
SYNC_PORT=${ORVALEN_SYNC_TEST_PORT:-18422}
DRIVER_PORT=${ORVALEN_DRIVER_TEST_PORT:-18421}

# wait_http URL [TIMEOUT=30]: waits until something answers at URL.
wait_http() {
  local end=$(($(date +%s) + ${2:-30}))
  while [ "$(date +%s)" -lt "$end" ]; do
    curl -s -o /dev/null "$1" && return 0
    sleep 0.1
  done
  return 1
}

test_sync_through_the_service() {
  local dir pw=desk-e2e-Pa55 service driver
  for bin in "$SYNC_BIN" "$AUTOMATION_BIN"; do
    [ -x "$bin" ] || { fail "$bin is not built (run scripts/build.sh)"; return; }
  done
  dir=$(new_profile)
  printf '%s\n' "$pw" | "$SYNC_BIN" user add alice --password-stdin --db "$dir/sync.db" >"$dir/user.log" 2>&1 ||
    { fail "cannot add the account: $(cat "$dir/user.log")"; return; }
  setsid "$SYNC_BIN" serve --listen "127.0.0.1:$SYNC_PORT" --db "$dir/sync.db" >"$dir/service.log" 2>&1 &
  service=$!
  HARNESS_PIDS+=("$service")
  setsid WebKitWebDriver --port="$DRIVER_PORT" >"$dir/driver.log" 2>&1 &
  driver=$!
  HARNESS_PIDS+=("$driver")
  wait_http "http://127.0.0.1:$SYNC_PORT/api/auth/status" || { fail "the service did not start: $(cat "$dir/service.log")"; return; }
  wait_http "http://127.0.0.1:$DRIVER_PORT/status" || { fail "the driver did not start: $(cat "$dir/driver.log")"; return; }

  WD_PORT=$DRIVER_PORT APP_BIN=$AUTOMATION_BIN SERVER="http://127.0.0.1:$SYNC_PORT" USER_NAME=alice PASSWORD=$pw \
    PROFILE1=$(new_profile) PROFILE2=$(new_profile) SERVICE_PID=$service SHOT="$SHOTS/sync-second-profile.png" \
    HARNESS="$ORVALEN_ROOT/tests/harness/desktop.sh" node "$HERE/sync-e2e.js" ||
    fail "end-to-end sync (service log: $(tail -5 "$dir/service.log"))"
}

run_test "the desktop program syncs two profiles through orvalen-sync" test_sync_through_the_service
