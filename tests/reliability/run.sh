#!/usr/bin/env bash
# Reliability checks of the real app under Xvfb. The default set takes about
# three minutes and suits the test command; --long adds five-minute runs of
# counting while minimised and while covered, and a reader of the record key
# over two and a half minutes (about fifteen minutes more).
#   tests/reliability/run.sh [--long]
set -uo pipefail
cd "$(dirname "$0")"
checks=("./hard-stop.sh" "./hidden-count.sh 60 minimised" "./record-reader.sh 25")
if [ "${1:-}" = --long ]; then
  checks+=("./hidden-count.sh 300 minimised" "./hidden-count.sh 300 covered" "./record-reader.sh 150")
fi
passed=0 failed=0
for c in "${checks[@]}"; do
  printf '\n---- %s\n' "$c"
  if $c; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo
echo "reliability: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
