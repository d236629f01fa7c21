#!/usr/bin/env bash
# ORDERB postings (three lines each, 8 tables) through the service at N=1 and
# N=32 terminals, on a SQLite store and on a store in a throwaway PostgreSQL
# cluster, next to the same statements as raw SQLite transactions
# (orderb_sqlite_bench). Run as root (the cluster runs as the postgres user)
# or as a user that can run initdb; PostgreSQL is skipped when it cannot start.
#   bench/orderb_vs_baseline.sh [BUILD_DIR] [ORDERS_PER_RUN]
set -euo pipefail
BUILD="${1:-build}"
ORDERS="${2:-480}"
BIN="$BUILD/bin"
SRC="$(cd "$(dirname "$0")/.." && pwd)"
TMP="$(mktemp -d)"
chmod 755 "$TMP"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)"
AS_PG=()
[ "$(id -u)" -eq 0 ] && AS_PG=(runuser -u postgres --)
cleanup() {
  [ -n "${SVC_PID:-}" ] && kill "$SVC_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  [ -d "$TMP/pg/data" ] && "${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$TMP/pg/data" stop -m fast >/dev/null 2>&1 || true
  rm -rf "$TMP"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

serve() {  # store-root [init args...]: init a store and start the service on a free port
  local root="$1"; shift
  "$BIN/qzrazizazu" --root "$root" --init "$@" >/dev/null
  PORT=$(free_port)
  sed -i "s/^PORTNO=.*/PORTNO=$PORT\r/" "$root/C/DO35/EXE/QZRAzizAzu.INI"
  "$BIN/qzrazizazu" --root "$root" --headless --start-now --quiet >"$root.out" 2>&1 &
  SVC_PID=$!
  for _ in $(seq 200); do (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null && return 0; sleep 0.1; done
  echo "service did not start"; cat "$root.out"; exit 1
}
stop() { kill "$SVC_PID"; wait "$SVC_PID" 2>/dev/null || true; SVC_PID=; }
load() {  # label
  echo "$1 N=1:  $("$BIN/loadgen" --port "$PORT" --type ORDERB -n 1 -m "$ORDERS" --tables 8)"
  echo "$1 N=32: $("$BIN/loadgen" --port "$PORT" --type ORDERB -n 32 -m $((ORDERS / 32)) --tables 8)"
}

echo "baseline: $("$BIN/orderb_sqlite_bench" --schema "$SRC/schema/sqlite/store.sql" --orders "$ORDERS" --tables 8 --db "$TMP/raw.db")"

serve "$TMP/sqlite"
load "sqlite"
stop

if [ -n "$PGBIN" ]; then
  mkdir -p "$TMP/pg" && chown "$( [ ${#AS_PG[@]} -gt 0 ] && echo postgres || id -un)" "$TMP/pg"
  PGPORT=$(free_port)
  if "${AS_PG[@]}" "$PGBIN/initdb" -D "$TMP/pg/data" -U qz --auth=trust >/dev/null 2>&1 &&
     "${AS_PG[@]}" "$PGBIN/pg_ctl" -D "$TMP/pg/data" -l "$TMP/pg/log" -w \
       -o "-p $PGPORT -k $TMP/pg -c listen_addresses=127.0.0.1" start >/dev/null; then
    psql -h 127.0.0.1 -p "$PGPORT" -U qz -d postgres -qc "create database store" >/dev/null
    serve "$TMP/pgstore" --db "postgresql://qz@127.0.0.1:$PGPORT/store"
    load "postgresql"
    stop
  else
    echo "postgresql: skipped (cluster did not start)"
  fi
fi
