#!/usr/bin/env bash
# The service for the browser tests: a fresh SQLite database with two
# accounts, on loopback at the given port. Stops (and removes the database)
# on SIGTERM or SIGINT.
#   tests/sync/e2e/serve.sh PORT
set -euo pipefail
source "$(dirname "$0")/../lib.sh"
dir=$(mktemp -d)
sync_add_user "$dir/sync.db" alice 'alice-Pa55 word'
sync_add_user "$dir/sync.db" bob 'bob-Pa55'
"$ORVALEN_SYNC" serve --listen "127.0.0.1:$1" --db "$dir/sync.db" --no-access-log &
pid=$!
trap 'kill -TERM "$pid" 2>/dev/null; wait "$pid"; rm -rf "$dir"; exit 0' TERM INT
wait "$pid"
