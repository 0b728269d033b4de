#!/usr/bin/env bash
# Host and sync-service unit tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, then bounded libFuzzer runs of the page-scheme
# function and of the service's request handling. Builds into build-asan/
# with clang (the fuzzer needs it; the sanitizers work with either compiler).
#   FUZZ_SECONDS=60 scripts/test-sanitized.sh
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${FUZZ_SECONDS:-60}
jobs=${JOBS:-2}

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# GLib and GTK keep process-lifetime caches that the leak checker reports.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/host/fuzz/lsan.supp:print_suppressions=0}

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORVALEN_SANITIZE=ON -DORVALEN_FUZZ=ON -DORVALEN_BUILD_TESTS=ON >/dev/null
cmake --build build-asan -j"$jobs"

printf '\n==== host and service unit tests (ASan + UBSan)\n'
# LeakSanitizer's own tracer crashes (signal 11) in the exit-time scan of the
# refused-certificate test, after the test itself has passed; that one test
# runs with the address and undefined-behaviour checks but without the scan.
untrusted_tls=SyncForwarder.ACertificateTheSystemDoesNotTrustFailsTheRequest
ctest --test-dir build-asan --output-on-failure -j"$jobs" -E "^$untrusted_tls\$"
ASAN_OPTIONS="$ASAN_OPTIONS:detect_leaks=0" ctest --test-dir build-asan --output-on-failure -R "^$untrusted_tls\$"

# fuzz NAME BINARY CORPUS DICT MAX_LEN: a bounded run on a copy of the corpus,
# so new inputs the fuzzer finds do not land in the repository.
fuzz() {
  local name=$1 binary=$2 corpus=$3 dict=$4 max_len=$5 work
  printf '\n==== %s fuzzing (%ss)\n' "$name" "$fuzz_seconds"
  work=$(mktemp -d)
  cp "$corpus"/* "$work/"
  "$binary" "$work" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$max_len" -dict="$dict" -artifact_prefix="$work/" -print_final_stats=1 2>"$work/fuzz.log" || {
    tail -60 "$work/fuzz.log"
    mkdir -p build-asan/fuzz-findings && cp "$work"/crash-* "$work"/leak-* "$work"/timeout-* build-asan/fuzz-findings/ 2>/dev/null || true
    echo "$name fuzzing: FINDING (inputs kept in build-asan/fuzz-findings/)" >&2
    rm -rf "$work"
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$work/fuzz.log" | tail -2
  rm -rf "$work"
  echo "$name fuzzing: no finding"
}

fuzz page-scheme build-asan/host/fuzz/page_scheme_fuzz host/fuzz/corpus host/fuzz/url.dict 512
fuzz request-handling build-asan/service/fuzz/api_fuzz service/fuzz/corpus service/fuzz/api.dict 4096
