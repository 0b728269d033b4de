#!/usr/bin/env bash
# Desktop tests of the real binary: a private Xvfb screen with openbox as the
# window manager, a throw-away home for every start. Screenshots are kept in
# test-results/desktop/.
#   tests/desktop/run.sh [TEXT]   runs only the tests whose name contains TEXT
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)

if [ "${ORVALEN_DESKTOP_INNER:-}" != 1 ]; then
  for tool in xvfb-run openbox xdotool xwininfo xprop wmctrl import convert sqlite3 iconv; do
    command -v "$tool" >/dev/null || { echo "desktop tests: missing $tool (run scripts/install-deps.sh)" >&2; exit 1; }
  done
  export ORVALEN_DESKTOP_INNER=1
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

ONLY=${1:-}
source "$HERE/lib.sh"
[ -x "$APP" ] || { echo "desktop tests: $APP is not built (run scripts/build.sh)" >&2; exit 1; }

WM_HOME=$(new_home)
HOME=$WM_HOME openbox >/dev/null 2>&1 &
WM_PID=$!
for ((i = 0; i < 100; i++)); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
trap 'kill "$WM_PID" 2>/dev/null' EXIT

for t in "$HERE"/test_*.sh; do source "$t"; done

echo
echo "desktop: $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
