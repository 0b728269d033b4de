#!/usr/bin/env bash
# Reliability and security checks of the real orvalen-sync binary: SIGKILL
# during pushes (SQLite and PostgreSQL), two processes sharing one
# PostgreSQL database, full disk, slow clients. Uses the
# cluster in PG_CLUSTER_DIR/PG_CONNINFO when the caller started one, else
# starts its own.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib.sh"
if [ -z "${PG_CLUSTER_DIR:-}" ]; then
  trap pg_cluster_stop EXIT
  pg_cluster_start
fi
status=0
"$here/sigkill.sh" sqlite || status=1
"$here/sigkill.sh" postgresql || status=1
"$here/shared-database.sh" || status=1
"$here/full-disk.sh" || status=1

work=$(mktemp -d)
port=$(free_port)
sync_add_user "$work/sync.db" alice pw
sync_start "$work/sync.db" "$port" "$work/service.log" --no-access-log
node "$here/slow-clients.js" "$port" || status=1
sync_stop
rm -rf "$work"
exit $status
