#!/usr/bin/env bash
# Desktop tests of the real binary: a private Xvfb screen with openbox as the
# window manager, a throw-away profile for every start (tests/harness/).
# Screenshots are kept in test-results/desktop/.
#   tests/desktop/run.sh [TEXT]   runs only the tests whose name contains TEXT
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
for tool in Xvfb openbox xdotool xwininfo xprop wmctrl import convert sqlite3 node curl WebKitWebDriver; do
  command -v "$tool" >/dev/null || { echo "desktop tests: missing $tool (run scripts/install-deps.sh)" >&2; exit 1; }
done
source "$HERE/../harness/desktop.sh"
trap harness_cleanup EXIT
[ -x "$ORVALEN_BIN" ] || { echo "desktop tests: $ORVALEN_BIN is not built (run scripts/build.sh)" >&2; exit 1; }
display_start 1280 1024 wm || exit 1

ONLY=${1:-}
SHOTS=$ORVALEN_ROOT/test-results/desktop
mkdir -p "$SHOTS"
PASSED=0
FAILED=0

fail() {
  echo "    FAIL: $*" >&2
  CURRENT_FAILED=1
}

# run_test NAME FUNCTION: runs one test function in a subshell and counts it;
# an app the test left running is stopped with it.
run_test() {
  local name=$1 fn=$2 start=$SECONDS
  [[ -z "$ONLY" || "$name" == *"$ONLY"* ]] || return 0
  echo "--- $name"
  if (
    CURRENT_FAILED=0 HARNESS_PIDS=()
    set +e
    "$fn"
    for p in "${HARNESS_PIDS[@]}"; do kill -- "-$p" 2>/dev/null; done
    exit "$CURRENT_FAILED"
  ); then
    echo "    ok ($((SECONDS - start)) s)"
    PASSED=$((PASSED + 1))
  else
    echo "    FAILED ($((SECONDS - start)) s)"
    FAILED=$((FAILED + 1))
  fi
}

for t in "$HERE"/test_*.sh; do source "$t"; done

echo
echo "desktop: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
