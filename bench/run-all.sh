#!/usr/bin/env bash
# Builds the native benchmarks (build-bench/) and runs every benchmark, then
# prints the figures as one table. Takes about six minutes; the processor
# figures need a quiet machine (the load is printed beside them).
#   bench/run-all.sh            uses build/host/orvalen (scripts/build.sh)
#   ORVALEN_BIN=... ORVALEN_SERVE=... bench/run-all.sh   other binaries
#   CPU_SECONDS=60 STARTUP_RUNS=5
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DORVALEN_BENCH=ON -DORVALEN_BUILD_TESTS=OFF >/dev/null
cmake --build build-bench --target page_scheme_bench frame_watch page_eval -j2 >/dev/null
bin=${ORVALEN_BIN:-$root/build/host/orvalen}
[ -x "$bin" ] || { echo "no app binary at $bin: run scripts/build.sh" >&2; exit 1; }

section() { printf '\n==== %s\n' "$*"; }
section "page scheme";      build-bench/bench/page_scheme_bench 2 | tee "$out/scheme"
section "start-up";         bench/startup.sh "${STARTUP_RUNS:-5}" | tee "$out/startup"
section "memory";           bench/memory.sh 10 | tee "$out/memory"
section "processor";        COMPARE_CHROMIUM=1 bench/cpu.sh "${CPU_SECONDS:-60}" "visible minimised" | tee "$out/cpu"
tick=
if [ -f bench/tick-cost.js ]; then
  section "tick cost (Chromium)"; node bench/tick-cost.js | tee "$out/tick" || true
fi
section "tick cost (WebKitGTK)"; bench/tick-cost-webkit.sh | tee "$out/tick-webkit" || true

field() { awk -v k="$2" 'index($0, k) == 1' "$out/$1" | head -1; }
num() { grep -oE "$2" "$out/$1" | head -1 | grep -oE '[0-9.]+' | head -1; }
section "summary"
printf '%-46s %-18s %s\n' "measure" "orvalen" "comparison"
printf '%-46s %-18s %s\n' "first completed render (ms, median)" \
  "$(grep '^orvalen' "$out/startup" | grep -oE 'completed render +[0-9.]+' | grep -oE '[0-9.]+$')" \
  "chromium --app: $(grep '^chromium' "$out/startup" | grep -oE 'completed render +[0-9.]+' | grep -oE '[0-9.]+$')"
printf '%-46s %-18s %s\n' "summed Pss after 10 s (MB)" \
  "$(grep '^orvalen' "$out/memory" | grep -oE '[0-9.]+ MB' | head -1)" \
  "chromium --app: $(grep '^chromium' "$out/memory" | grep -oE '[0-9.]+ MB' | head -1)"
printf '%-46s %-18s %s\n' "processor, task running, visible (% of a core)" \
  "$(grep '^orvalen, visible' "$out/cpu" | grep -oE '[0-9.]+ %' | head -1)" \
  "chromium --app: $(grep '^chromium' "$out/cpu" | grep -oE '[0-9.]+ %' | head -1)"
printf '%-46s %-18s\n' "processor, task running, minimised" \
  "$(grep '^orvalen, minimised' "$out/cpu" | grep -oE '[0-9.]+ %' | head -1)"
printf '%-46s %-18s\n' "page scheme, whole set (requests/cpu-second)" \
  "$(awk '/^whole page set/ {print $(NF-2)}' "$out/scheme")"
printf '%-46s %-18s\n' "executable size (bytes, stripped)" \
  "$(strip -o "$out/stripped" "$bin" && stat -c %s "$out/stripped") (unstripped $(stat -c %s "$bin"))"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
