#!/usr/bin/env bash
# Cost of one tick of the dashboard (count a second, store it, render) in
# WebKitGTK, the engine the app ships with, for four tasks with 1 day, 1 year,
# 3 years and 5 years of history; beside it, a whole save with a render, as
# every other change makes. Needs build-bench/ (bench/run-all.sh makes it)
# and build/host/orvalen-serve (ORVALEN_SERVE names another one, such as a
# copy of an earlier build). WebKit's clock is coarse (about 1 ms), so ticks
# are timed in batches of ten: the median batch (the steady tick) and the
# mean of all 120 ticks (two of which write the whole record).
set -euo pipefail
cd "$(dirname "$0")/.."
eval_bin=build-bench/bench/page_eval
if [ ! -x "$eval_bin" ]; then
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVALEN_BENCH=ON -DORVALEN_BUILD_TESTS=OFF >/dev/null
  cmake --build build-bench --target page_eval -j2 >/dev/null
fi
port=${PORT:-14391}
home=$(mktemp -d)
"${ORVALEN_SERVE:-build/host/orvalen-serve}" --port "$port" >/dev/null &
server=$!
trap 'kill "$server" 2>/dev/null; rm -rf "$home"' EXIT
sleep 0.5
echo "one tick in WebKitGTK, four tasks, 120 ticks each (load: $(cut -d' ' -f1 /proc/loadavg))"
echo 'history    record KiB  median ms   mean ms  whole save ms'
HOME=$home XDG_DATA_HOME=$home XDG_CACHE_HOME=$home xvfb-run -a "$eval_bin" \
  "http://127.0.0.1:$port/dashboard.html" bench/lib/tick-cost-page.js
