#!/usr/bin/env bash
# ECHOSV throughput and latency of the service against the epoll baseline at
# N=1 and N=32 (median of several runs), and the service's resident memory
# with 32 terminals connected.
#   bench/echo_vs_baseline.sh [BUILD_DIR] [RUNS]
set -euo pipefail
BUILD="${1:-build}"
RUNS="${2:-5}"
BIN="$BUILD/bin"
TMP="$(mktemp -d)"
cleanup() {
  [ -n "${SVC_PID:-}" ] && kill "$SVC_PID" 2>/dev/null || true
  [ -n "${BASE_PID:-}" ] && kill "$BASE_PID" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$TMP"
}
trap cleanup EXIT
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

SVC_PORT=$(free_port)
BASE_PORT=$(free_port)
"$BIN/qzrazizazu" --root "$TMP/store" --init >/dev/null
sed -i "s/^PORTNO=.*/PORTNO=$SVC_PORT\r/" "$TMP/store/C/DO35/EXE/QZRAzizAzu.INI"
"$BIN/qzrazizazu" --root "$TMP/store" --headless --start-now >"$TMP/service.out" 2>&1 &
SVC_PID=$!
"$BIN/epoll_baseline" --port "$BASE_PORT" >/dev/null 2>&1 &
BASE_PID=$!
for _ in $(seq 100); do
  (exec 3<>"/dev/tcp/127.0.0.1/$SVC_PORT") 2>/dev/null && (exec 3<>"/dev/tcp/127.0.0.1/$BASE_PORT") 2>/dev/null && break
  sleep 0.1
done

median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }
field() { sed -n "s/.* $1=\([0-9.]*\).*/\1/p"; }

# The service restarts when a run's 32 connections close (near its maximum):
# wait until it listens again before the next run.
wait_listening() {
  for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  echo "port $1 does not answer" >&2
  return 1
}

run() {  # name port n m password
  local out rates="" p50s="" p99s="" maxs=""
  for _ in $(seq "$RUNS"); do
    wait_listening "$2"
    sleep 0.2
    out=$("$BIN/loadgen" --port "$2" -n "$3" -m "$4" --password "$5")
    rates+="$(echo "$out" | field rate)"$'\n'
    p50s+="$(echo "$out" | field p50)"$'\n'
    p99s+="$(echo "$out" | field p99)"$'\n'
    maxs+="$(echo "$out" | field max)"$'\n'
  done
  printf '%-9s N=%-3s msgs/s=%-9s p50=%sms p99=%sms max=%sms\n' "$1" "$3" \
    "$(printf '%s' "$rates" | median)" "$(printf '%s' "$p50s" | median)" "$(printf '%s' "$p99s" | median)" \
    "$(printf '%s' "$maxs" | median)"
}

echo "median of $RUNS runs each"
run baseline "$BASE_PORT" 1 20000 ""
run service "$SVC_PORT" 1 20000 4729
run baseline "$BASE_PORT" 32 2000 ""
run service "$SVC_PORT" 32 2000 4729

wait_listening "$SVC_PORT"
sleep 0.5
python3 - "$SVC_PORT" "$SVC_PID" <<'PY'
import socket, sys, time
port, pid = int(sys.argv[1]), sys.argv[2]
socks = []
for _ in range(32):
    s = socket.create_connection(("127.0.0.1", port)); s.sendall(b"DO35TCPCNT004729\x03"); socks.append(s)
for s in socks: s.recv(100)
for _ in range(100):
    for s in socks: s.sendall(b"DO35ECHOSV00\x03")
    for s in socks: s.recv(100)
time.sleep(0.3)
rss = [l.split()[1] for l in open(f"/proc/{pid}/status") if l.startswith("VmRSS")][0]
print(f"service resident memory with 32 terminals connected: {int(rss)/1024:.1f} MB")
for s in socks: s.close()
PY
