#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer: host unit
# tests (CTest, also under ASan/UBSan, plus a bounded fuzzing run), page logic
# tests (node --test), page tests in Chromium (Playwright), desktop and
# reliability tests of the real binary under Xvfb, and the Debian package.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

step() { printf '\n==== %s\n' "$*"; }

step "dependencies"
scripts/install-deps.sh

step "build"
scripts/build.sh

step "host unit tests"
ctest --test-dir build --output-on-failure -j2

step "host unit tests under sanitizers, page-scheme fuzzing"
FUZZ_SECONDS=30 scripts/test-sanitized.sh

step "page logic tests"
node --test tests/logic/*.test.js

step "page tests (Chromium)"
npx playwright test -c tests/page/playwright.config.js

step "desktop tests (Xvfb)"
tests/desktop/run.sh

step "reliability (hard stop, counting while minimised)"
tests/reliability/run.sh

step "Debian package"
ORVALEN_PKG_BUILD=build tests/packaging/check-deb.sh

printf '\nAll tests passed in %ss.\n' "$(( $(date +%s) - start ))"
