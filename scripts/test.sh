#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test layer: host and sync
# service unit tests (CTest, the service's on SQLite and a throwaway
# PostgreSQL cluster, also under ASan/UBSan, plus bounded fuzzing runs), page
# logic tests (node --test), page tests in Chromium (Playwright), desktop and
# reliability tests of the real binary under Xvfb, the sync service end to
# end in Chromium and its reliability checks, and the Debian packages.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s)

step() { printf '\n==== [%ss] %s\n' "$(( $(date +%s) - start ))" "$*"; }

step "dependencies"
scripts/install-deps.sh

step "build"
scripts/build.sh

step "throwaway PostgreSQL cluster for the sync service's tests"
source scripts/lib/pg-cluster.sh
trap pg_cluster_stop EXIT
pg_cluster_start
echo "PostgreSQL 15 in $PG_CLUSTER_DIR, port $PG_CLUSTER_PORT"
# The service's store and API tests run on SQLite and on this cluster; a
# missing server fails them instead of skipping.
export ORVALEN_TEST_PG=$PG_CONNINFO ORVALEN_REQUIRE_PG=1

step "unit tests (host; sync service on SQLite and PostgreSQL)"
ctest --test-dir build --output-on-failure -j2

step "unit tests under sanitizers, page-scheme and request-handling fuzzing"
FUZZ_SECONDS=30 scripts/test-sanitized.sh

step "page logic tests"
node --test tests/logic/*.test.js

step "page server under load and abuse"
node --test tests/serve/*.test.js

step "page tests (Chromium)"
npx playwright test -c tests/page/playwright.config.js

step "desktop tests (Xvfb)"
tests/desktop/run.sh

step "reliability (hard stop, counting while minimised)"
tests/reliability/run.sh

step "sync service in the browser (Playwright, the real orvalen-sync)"
npx playwright test -c tests/sync/e2e/playwright.config.js

step "sync service reliability (SIGKILL on both engines, shared PostgreSQL, full disk, slow clients)"
tests/sync/run.sh

step "Debian package"
ORVALEN_PKG_BUILD=build tests/packaging/check-deb.sh

printf '\nAll tests passed in %ss.\n' "$(( $(date +%s) - start ))"
