# Throwaway PostgreSQL 15 cluster in a temporary folder, for tests and
# benchmarks. Source this file, then:
#   pg_cluster_start            # sets PG_CLUSTER_DIR, PG_CLUSTER_PORT, PG_CONNINFO, PG_URL
#   pg_cluster_stop             # stops it and removes the folder (safe to call twice)
# PostgreSQL refuses to run as root: as root the cluster runs as the
# "postgres" user (from Debian's postgresql package) in a folder it owns.
# It listens on a unix socket in that folder and on a free loopback port.

PG_BIN=${PG_BIN:-/usr/lib/postgresql/15/bin}

pg_as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

pg_free_port() {
  node -e 'const s=require("net").createServer();s.listen(0,"127.0.0.1",()=>{console.log(s.address().port);s.close();});'
}

pg_cluster_start() {
  [ -x "$PG_BIN/initdb" ] || { echo "PostgreSQL 15 is not installed ($PG_BIN/initdb)" >&2; return 1; }
  PG_CLUSTER_DIR=$(mktemp -d /tmp/orvalen-pg-XXXXXX)
  chmod 755 "$PG_CLUSTER_DIR"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$PG_CLUSTER_DIR"
  PG_CLUSTER_PORT=$(pg_free_port)
  pg_as_owner "$PG_BIN/initdb" -D "$PG_CLUSTER_DIR/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 \
    --no-instructions >"$PG_CLUSTER_DIR/initdb.log" 2>&1 || { cat "$PG_CLUSTER_DIR/initdb.log" >&2; return 1; }
  pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -l "$PG_CLUSTER_DIR/server.log" -w -t 30 \
    -o "-k $PG_CLUSTER_DIR -p $PG_CLUSTER_PORT -c listen_addresses=127.0.0.1 -c max_connections=200" start >/dev/null \
    || { cat "$PG_CLUSTER_DIR/server.log" >&2; return 1; }
  PG_CONNINFO="host=$PG_CLUSTER_DIR port=$PG_CLUSTER_PORT dbname=postgres user=postgres"
  PG_URL="postgresql://postgres@127.0.0.1:$PG_CLUSTER_PORT/postgres"
  export PG_CLUSTER_DIR PG_CLUSTER_PORT PG_CONNINFO PG_URL
}

pg_cluster_stop() {
  [ -n "${PG_CLUSTER_DIR:-}" ] && [ -d "$PG_CLUSTER_DIR" ] || return 0
  pg_as_owner "$PG_BIN/pg_ctl" -D "$PG_CLUSTER_DIR/data" -m fast -w stop >/dev/null 2>&1 || true
  rm -rf "$PG_CLUSTER_DIR"
  PG_CLUSTER_DIR=
}
