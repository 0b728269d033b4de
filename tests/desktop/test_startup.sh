# Start-up failure and the main window.

test_no_display_is_a_startup_failure() {
  local home out rc
  home=$(new_profile)
  env -u DISPLAY -u WAYLAND_DISPLAY $(profile_env "$home") "$ORVALEN_BIN" >"$home/out" 2>"$home/err"
  rc=$?
  [ "$rc" -eq 101 ] || fail "exit status $rc, want 101"
  [ "$(wc -l <"$home/err")" -eq 1 ] || fail "stderr has $(wc -l <"$home/err") lines, want 1: $(cat "$home/err")"
  [ -s "$home/err" ] || fail "stderr is empty"
  [ ! -s "$home/out" ] || fail "stdout is not empty"
  [ ! -e "$home/data/app.orvalen.dashboard" ] || fail "created a data folder without a window"
}

test_main_window() {
  local home win sw sh
  home=$(new_profile)
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window titled Orvalen; stderr: $(cat "$home/stderr")"; return; }

  read -r x y w h <<<"$(geometry "$win")"
  [ "$w x $h" = "480 x 820" ] || fail "client area ${w}x${h}, want 480x820"
  read -r sw sh <<<"$(screen_size)"
  # Centred: the frame is centred, so allow for the title bar and borders.
  local dx=$((x + w / 2 - sw / 2)) dy=$((y + h / 2 - sh / 2))
  [ "${dx#-}" -le 8 ] && [ "${dy#-}" -le 30 ] || fail "not centred: client at $x,$y on ${sw}x${sh}"

  xprop -id "$win" WM_CLASS | grep -q '"Orvalen"' || fail "WM_CLASS: $(xprop -id "$win" WM_CLASS)"

  wait_rendered "$win" "$SHOTS/dashboard.png" || fail "the page never rendered (see $SHOTS/dashboard.png)"
  # The document has a title of its own; the window keeps the product name.
  [ "$(xdotool getwindowname "$win")" = "Orvalen" ] || fail "title changed to $(xdotool getwindowname "$win")"

  read -r w h <<<"$(resize_to "$win" 100 100 400 640)"
  [ "$w x $h" = "400 x 640" ] || fail "shrunk to ${w}x${h}, want the minimum 400x640"
  read -r w h <<<"$(resize_to "$win" 1000 1000)"
  [ "$w x $h" = "1000 x 1000" ] || fail "grew to ${w}x${h}, want 1000x1000 (no upper limit)"

  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC, want 0"
  [ ! -s "$home/stderr" ] || echo "    (stderr: $(head -c 300 "$home/stderr"))"
}

test_second_instance_opens_a_second_window() {
  local home w1 w2 p1 p2
  home=$(new_profile)
  launch_app "$home"; p1=$APP_PID
  launch_app "$home"; p2=$APP_PID
  w1=$(wait_window "$p1") || fail "first instance has no window"
  w2=$(wait_window "$p2") || fail "second instance has no window"
  [ -n "$w1" ] && [ -n "$w2" ] && [ "$w1" != "$w2" ] || fail "want two windows, got '$w1' '$w2'"
  [ -n "$w1" ] && close_window "$w1" "$p1"
  [ -n "$w2" ] && close_window "$w2" "$p2"
  return 0
}

run_test "no display: status 101 and one line on stderr" test_no_display_is_a_startup_failure
run_test "main window: size, centring, class, minimum, render, title, close" test_main_window
run_test "a second start opens a second window" test_second_instance_opens_a_second_window
