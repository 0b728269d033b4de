# Faults of the storage under the real window: a damaged or cut storage file
# is kept and its record recovered; a folder that cannot be written, a full
# disk and a data home that is a file are reported instead of "saved". Each
# test checks that the data is still there and what the user was told (the
# host logs what the page's status line reads once told). Screenshots of the
# messages go to test-results/desktop/.

# fault_record DAYS [RUNNING]: a record with DAYS days of counted history
# before today (local dates) and, when RUNNING is 1, a task running today.
fault_record() {
  node -e '
    const [days, running] = [Number(process.argv[1]), process.argv[2] === "1"];
    const key = (d) => d.toLocaleDateString("sv-SE");
    const history = {};
    const now = new Date();
    for (let i = days; i >= 1; i--) {
      const d = new Date(now.getFullYear(), now.getMonth(), now.getDate() - i, 12);
      history[key(d)] = { notes: "第" + i + "天", tasks: { focus_work: { completed: true, elapsedSeconds: 3600 + i, status: "completed", promptedEnd: false } } };
    }
    history[key(now)] = { notes: "", tasks: { focus_work: { completed: false, elapsedSeconds: 5, status: running ? "running" : "idle", promptedEnd: false } } };
    const tasks = [{ id: "focus_work", name: "桌面测试", targetHours: 1, startTime: "00:00", endTime: "23:59", isParallel: false }];
    process.stdout.write(JSON.stringify({ settings: { role: "general", tasks, account: { username: "", passwordHash: "" } }, history }));
  ' "$1" "${2:-0}"
}

# days_in HOME: the number of days in the stored guest record (empty if unreadable).
days_in() {
  read_store "$1" | node -e '
    let s = ""; process.stdin.on("data", (d) => (s += d)).on("end", () => {
      try { console.log(Object.keys(JSON.parse(s).history).length); } catch (e) { }
    });'
}

# wait_log HOME TEXT [TIMEOUT]: waits until the app's standard error holds TEXT.
wait_log() {
  for ((i = 0; i < ${3:-30} * 5; i++)); do
    grep -qF -- "$2" "$1/stderr" && return 0
    sleep 0.2
  done
  return 1
}

# bright WIN FILE: saves the client area and prints the share of near-white
# pixels in per mille. The dashboard is dark; an alert box is light.
bright() {
  shot "$1" "$2" || { echo 0; return; }
  convert "$2" -colorspace Gray -threshold 85% -format '%[fx:int(mean*1000)]' info:
}

# Closes the alert box with its default button, as a user pressing Enter.
dismiss_alert() {
  xdotool windowactivate --sync "$1" 2>/dev/null || xdotool windowfocus --sync "$1"
  xdotool key Return
}

# on_small_mount SIZE TEST_BODY: runs TEST_BODY with a new profile whose data
# home is a small file system of its own (so it can be filled or made
# read-only), mounted at FAULT_MOUNT, and unmounts it however the body ends.
# Needs root; skips with a message where mounting is refused.
on_small_mount() {
  local home p
  home=$(new_profile)
  FAULT_MOUNT=$home/data
  if ! mount -t tmpfs -o "size=$1,mode=0755" orvalen-test "$FAULT_MOUNT" 2>/dev/null; then
    echo "    skipped: cannot mount a small file system here (needs root)"
    return
  fi
  "$2" "$home"
  for p in "${HARNESS_PIDS[@]}"; do kill -- "-$p" 2>/dev/null; done
  sleep 0.3
  umount "$FAULT_MOUNT" 2>/dev/null || umount -l "$FAULT_MOUNT"
}

test_damaged_header_kept_and_recovered() {
  local home win file before kept n
  home=$(new_profile)
  seed_store "$home" "$(fault_record 300)"
  file=$(store_file "$home")
  printf 'damaged-header!!' | dd of="$file" bs=1 seek=0 conv=notrunc status=none
  before=$(sha256sum <"$file")

  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_log "$home" "the storage file was damaged" || fail "no report of the damaged file: $(cat "$home/stderr")"
  kept=$(ls "$home"/data/app.orvalen.dashboard/localstorage-damaged-*.sqlite 2>/dev/null | head -1)
  [ -n "$kept" ] && [ "$(sha256sum <"$kept")" = "$before" ] || fail "the damaged file was not kept as found ($kept)"
  grep -q "restored (from file)" "$home/stderr" || fail "rows not recovered from the file: $(cat "$home/stderr")"
  n=$(days_in "$home")
  [ "$n" = 301 ] || fail "the recovered store holds $n days, not 301"

  # The one-time alert is on screen until the user closes it.
  wait_rendered "$win" "$SHOTS/damaged-store.png" >/dev/null
  for ((i = 0; i < 20; i++)); do [ "$(bright "$win" "$SHOTS/damaged-store.png")" -gt 100 ] && break; sleep 0.5; done
  [ "$(bright "$win" "$SHOTS/damaged-store.png")" -gt 100 ] || fail "no alert on screen"
  dismiss_alert "$win"
  wait_log "$home" 'the page shows "本地数据文件已损坏，记录已恢复"' || fail "status line not told: $(cat "$home/stderr")"
  sleep 0.5
  bright "$win" "$SHOTS/damaged-store-status.png" >/dev/null
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  n=$(days_in "$home")
  [ "$n" = 301 ] || fail "after the run the store holds $n days"

  # The next start finds a sound file: no second alert.
  : >"$home/stderr"
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window on the second run"; return; }
  # The check runs before the window is built, so its report is in by now.
  grep -q "damaged" "$home/stderr" && fail "told again on the next start: $(cat "$home/stderr")"
  close_window "$win" "$APP_PID"
}

test_truncated_file_restored_from_start_copy() {
  local home win file size kept n copies
  home=$(new_profile)
  seed_store "$home" "$(fault_record 300)"
  # Yesterday's start-up copy, as a sound start keeps it.
  copies=$home/data/app.orvalen.dashboard/store-copies
  mkdir -p "$copies"
  cp "$(store_file "$home")" "$copies/localstorage-$(date -d yesterday +%F).sqlite"

  file=$(store_file "$home")
  size=$(stat -c %s "$file")
  truncate -s $((size / 2)) "$file"
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_log "$home" "the storage file was damaged" || fail "no report of the cut file: $(cat "$home/stderr")"
  kept=$(ls "$home"/data/app.orvalen.dashboard/localstorage-damaged-*.sqlite 2>/dev/null | head -1)
  [ -n "$kept" ] && [ "$(stat -c %s "$kept")" = $((size / 2)) ] || fail "the cut file was not kept ($kept)"
  grep -q "restored (from copy)" "$home/stderr" || fail "not restored from the copy: $(cat "$home/stderr")"
  n=$(days_in "$home")
  [ "$n" = 301 ] || fail "the restored store holds $n days, not 301"
  for ((i = 0; i < 20; i++)); do [ "$(bright "$win" "$SHOTS/truncated-store.png")" -gt 100 ] && break; sleep 0.5; done
  [ "$(bright "$win" "$SHOTS/truncated-store.png")" -gt 100 ] || fail "no alert on screen"
  dismiss_alert "$win"
  wait_log "$home" 'the page shows "本地数据文件已损坏，记录已恢复"' || fail "status line not told"
  close_window "$win" "$APP_PID"
}

test_read_only_folder_reported() { on_small_mount 4m read_only_folder_body; }
read_only_folder_body() {
  local home=$1 win before
  seed_store "$home" "$(fault_record 30 1)"
  before=$(read_store "$home" | sha256sum)
  mount -o remount,ro "$FAULT_MOUNT"

  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_log "$home" "saves do not reach the disk (failed)" || fail "not detected: $(cat "$home/stderr")"
  wait_log "$home" 'the page shows "本地保存失败"' || fail "the page was not told: $(cat "$home/stderr")"
  wait_rendered "$win" "$SHOTS/read-only-folder.png" >/dev/null

  # The web view could not read the store, so the page shows an empty
  # record: once the folder takes writes again, that must not replace it.
  mount -o remount,rw "$FAULT_MOUNT"
  wait_log "$home" "saves reach the disk again" || fail "the writable folder was not noticed"
  wait_log "$home" 'the page shows "本地保存失败：请重新启动以载入本地记录"' || fail "not told to restart: $(cat "$home/stderr")"
  sleep 3  # ticks that would have saved
  bright "$win" "$SHOTS/read-only-folder-writable-again.png" >/dev/null
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  [ "$(read_store "$home" | sha256sum)" = "$before" ] || fail "the stored record changed"

  # A restart with the folder writable shows the record and counts on.
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window on restart"; return; }
  wait_elapsed_above "$home" 5 30 >/dev/null || fail "the stored running task did not count on after the restart"
  close_window "$win" "$APP_PID"
  [ "$(days_in "$home")" = 31 ] || fail "the record is not whole after the restart"
}

test_full_disk_reported_and_saved_when_room_returns() { on_small_mount 6m full_disk_body; }
full_disk_body() {
  local home=$1 win e0 e1 e2
  seed_store "$home" "$(fault_record 30 1)"
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_elapsed_above "$home" 6 30 >/dev/null || fail "the running task is not saved"

  dd if=/dev/zero of="$FAULT_MOUNT/filler" bs=64k status=none 2>/dev/null
  wait_log "$home" "saves do not reach the disk (full)" || fail "a full disk was not detected: $(cat "$home/stderr")"
  wait_log "$home" 'the page shows "本地保存失败：存储空间已满"' || fail "the page was not told: $(cat "$home/stderr")"
  sleep 1
  bright "$win" "$SHOTS/disk-full.png" >/dev/null
  e0=$(stored_elapsed "$home")
  [ -n "$e0" ] && [ "$(days_in "$home")" = 31 ] || fail "the stored record was damaged by the full disk"

  rm -f "$FAULT_MOUNT/filler"
  wait_log "$home" "saves reach the disk again" || fail "room coming back was not noticed"
  e1=$(wait_elapsed_above "$home" "$e0" 30) || fail "the next save did not reach the disk ($e1 after $e0)"
  e2=$(stored_elapsed "$home")
  echo "    stored $e0 s while full, $e2 s once room returned"
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  [ "$(days_in "$home")" = 31 ] || fail "the record is not whole after the run"
}

test_data_home_that_is_a_file_reported() {
  local home win
  home=$(new_profile)
  rm -rf "$home/data"
  printf 'not a folder' >"$home/data"
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_log "$home" "saves do not reach the disk (failed)" || fail "not detected: $(cat "$home/stderr")"
  wait_log "$home" 'the page shows "本地保存失败"' || fail "the page was not told: $(cat "$home/stderr")"
  wait_rendered "$win" "$SHOTS/data-home-file.png" >/dev/null
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
  [ "$(cat "$home/data")" = 'not a folder' ] || fail "the file was changed"
}

run_test "a storage file with a damaged header is kept and its record recovered" test_damaged_header_kept_and_recovered
run_test "a storage file cut to half is kept and restored from the start-up copy" test_truncated_file_restored_from_start_copy
run_test "a read-only data folder is reported as a failed save" test_read_only_folder_reported
run_test "a full disk is reported, and the next save writes once room returns" test_full_disk_reported_and_saved_when_room_returns
run_test "a data home that is a file is reported as a failed save" test_data_home_that_is_a_file_reported
