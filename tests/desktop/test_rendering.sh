# The real window against Debian's Chromium: the same record and the same
# clicks in both, five states (deadline prompt, panel with running tasks,
# review dialog, settings dialog, an alert), and the controls' boxes compared
# (rendering/compare.js says what differences are allowed). The alert must be
# the app's own: titled Orvalen, modal to the window.
RENDER=$HERE/rendering

# The alert box of the app's window, once it is up: prints its id.
wait_alert() {
  local main=$1 w i
  for ((i = 0; i < 100; i++)); do
    for w in $(xdotool search --all --onlyvisible --pid "$APP_PID" --name '.' 2>/dev/null); do
      [ "$w" != "$main" ] && { echo "$w"; return 0; }
    done
    sleep 0.1
  done
  return 1
}

test_rendering_matches_chromium() {
  local out=$SHOTS/rendering home win state x y dlg skip i
  rm -rf "$out"; mkdir -p "$out"
  node "$RENDER/record.js" >"$out/record.json"
  node "$RENDER/chromium.js" "$out" "$out/record.json" || { fail "Chromium's side did not render"; return; }

  home=$(new_profile)
  seed_store "$home" "$(cat "$out/record.json")"
  launch_app "$home"
  win=$(wait_window "$APP_PID") || { fail "no window; stderr: $(cat "$home/stderr")"; return; }
  wait_rendered "$win" "$out/webkit-first.png" || { fail "the page never rendered"; return; }

  for state in deadline panel review settings alert; do
    while read -r x y; do
      xdotool mousemove --window "$win" "$x" "$y" click 1
      sleep 0.5
    done < <(node "$RENDER/compare.js" clicks "$out" "$state")
    xdotool mousemove --window "$win" 2 2
    skip=
    if [ "$state" = alert ]; then
      dlg=$(wait_alert "$win") || { fail "no alert box"; continue; }
      [ "$(xdotool getwindowname "$dlg")" = Orvalen ] || fail "alert titled \"$(xdotool getwindowname "$dlg")\""
      xprop -id "$dlg" WM_TRANSIENT_FOR | grep -qi "$(printf '0x%x' "$win")" || fail "alert not owned by the window: $(xprop -id "$dlg" WM_TRANSIENT_FOR)"
      xprop -id "$dlg" _NET_WM_STATE | grep -q _NET_WM_STATE_MODAL || fail "alert not modal: $(xprop -id "$dlg" _NET_WM_STATE)"
      local ax ay aw ah wx wy
      read -r ax ay aw ah <<<"$(geometry "$dlg")"
      read -r wx wy _ _ <<<"$(geometry "$win")"
      # The box with its frame, in window coordinates.
      skip="$((ax - wx - 10)) $((ay - wy - 40)) $((aw + 20)) $((ah + 50))"
    fi
    # Drawing may lag a busy machine: compare until it matches, for a while.
    for ((i = 0; i < 8; i++)); do
      shot "$win" "$out/webkit-$state.png"
      node "$RENDER/compare.js" "$out" "$state" $skip >"$out/compare-$state.txt" && break
      sleep 0.5
    done
    if [ "$i" = 8 ]; then
      fail "$state: drawn unlike Chromium (see $out):"$'\n'"$(grep -v '^ok' "$out/compare-$state.txt")"
    fi
  done
  if [ -n "${dlg:-}" ]; then
    import -silent -window root -crop "$(geometry "$dlg" | awk '{print $3 "x" $4 "+" $1 "+" $2}')" +repage "$out/webkit-alert-box.png" 2>/dev/null
    xdotool windowactivate --sync "$dlg" key Return 2>/dev/null
    for ((i = 0; i < 50; i++)); do xwininfo -id "$dlg" >/dev/null 2>&1 || break; xwininfo -id "$dlg" | grep -q IsViewable || break; sleep 0.1; done
    xwininfo -id "$dlg" 2>/dev/null | grep -q IsViewable && fail "the alert did not close on Return"
  fi
  close_window "$win" "$APP_PID"
  [ "$CLOSE_RC" = 0 ] || fail "exit status after close: $CLOSE_RC"
}

run_test "the real window draws like Chromium: prompt, panel, review, settings, alert" test_rendering_matches_chromium
