#!/bin/bash
# The HTTPS server against nginx (one worker, then `worker_processes auto`) and its handshakes
# against `openssl s_server`: the same files and RSA-2048 certificate, the server's default cipher
# list on both sides, rounds alternated, the median of each side and their ratio. The figures go
# to the terminal and to a results file.
#   http/server/bench/https_bench.sh [build folder]     (needs wrk, nginx-light and openssl)
# Environment: ROUNDS (3), DURATION (seconds of each wrk run, 10), CONNECTIONS (64),
# THREADS (pump threads of the multi-threaded run; the core count), OUT (the results file,
# <build folder>/https_bench_results.txt), ONLY (a pattern: the cases whose label matches),
# BEFORE (another https_demo, of an earlier build say: its one pump thread joins the rounds of
# the one-worker wrk cases, alternated with ours and nginx, on a row of its own).
set -euo pipefail
BUILD=${1:-build/default}
DEMO=$BUILD/bin/https_demo
ROUNDS=${ROUNDS:-3}
D=${DURATION:-10}
C=${CONNECTIONS:-64}
CORES=$(nproc)
THREADS=${THREADS:-$CORES}
OUT=${OUT:-$BUILD/https_bench_results.txt}
ONLY=${ONLY:-.}
# The server's default list (ServerDefaults::CipherList), for nginx's TLS 1.2 side too.
CIPHERS='HIGH:!ADH:!AECDH:!kDH:!kECDH:!kRSA:!PSK:!SRP:!SHA1'
[ -x "$DEMO" ] || { echo "no $DEMO: make build first" >&2; exit 1; }
for tool in wrk nginx openssl curl python3; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

WORK=$(mktemp -d /tmp/https_bench_XXXXXX)
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT
mkdir -p "$WORK/docs" "$WORK/nginx1" "$WORK/nginxn"
# nginx reads the files as its unprivileged worker user.
chmod 755 "$WORK" "$WORK/docs"
head -c 1024 /dev/urandom > "$WORK/docs/1k.bin"
head -c 1048576 /dev/urandom > "$WORK/docs/1m.bin"
truncate -s 1G "$WORK/docs/1g.bin"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout "$WORK/key.pem" \
  -out "$WORK/cert.pem" 2>/dev/null
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# Ours, one pump thread and $THREADS of them. The servers are started in this shell (not in a
# command substitution, which would wait for them) and leave its output alone.
start_demo() {  # port, threads; sets STARTED
  "$DEMO" --root "$WORK/docs" --port "$1" --threads "$2" --cert "$WORK/cert.pem" --key "$WORK/key.pem" \
    --quiet </dev/null >/dev/null 2>>"$WORK/demo.log" &
  STARTED=$!
  PIDS+=("$STARTED")
}
OURS=$(free_port); start_demo "$OURS" 1; OURS_PID=$STARTED
BEFORE=${BEFORE:-}
if [ -n "$BEFORE" ]; then
  [ -x "$BEFORE" ] || { echo "no $BEFORE" >&2; exit 1; }
  BEFORE_PORT=$(free_port)
  DEMO=$BEFORE start_demo "$BEFORE_PORT" 1
fi
OURSN=$(free_port); start_demo "$OURSN" "$THREADS"

# nginx as it ships (access log on), one worker and one per core.
start_nginx() {  # folder, workers, plain port, TLS port; sets STARTED
  cat > "$1/nginx.conf" <<CONF
worker_processes $2;
error_log $1/error.log;
pid $1/nginx.pid;
events { worker_connections 4096; }
http {
  access_log $1/access.log;
  sendfile on;
  ssl_ciphers '$CIPHERS';
  server { listen 127.0.0.1:$3; root $WORK/docs; }
  server { listen 127.0.0.1:$4 ssl; root $WORK/docs;
           ssl_certificate $WORK/cert.pem; ssl_certificate_key $WORK/key.pem; }
}
CONF
  nginx -c "$1/nginx.conf" -g 'daemon off;' -e "$1/error.log" </dev/null >/dev/null 2>&1 &
  STARTED=$!
  PIDS+=("$STARTED")
}
NGINX_PLAIN=$(free_port); NGINX_TLS=$(free_port)
start_nginx "$WORK/nginx1" 1 "$NGINX_PLAIN" "$NGINX_TLS"; NGINX_PID=$STARTED
NGINXN_PLAIN=$(free_port); NGINXN_TLS=$(free_port)
start_nginx "$WORK/nginxn" auto "$NGINXN_PLAIN" "$NGINXN_TLS"

# openssl s_server, for the handshakes.
SSERVER=$(free_port)
openssl s_server -quiet -accept "$SSERVER" -cert "$WORK/cert.pem" -key "$WORK/key.pem" -cipher "$CIPHERS" \
  -naccept 100000000 </dev/null >/dev/null 2>&1 &
PIDS+=($!)

for i in $(seq 100); do
  curl -sfk -o /dev/null "https://127.0.0.1:$OURS/1k.bin" && curl -sfk -o /dev/null "https://127.0.0.1:$NGINX_TLS/1k.bin" &&
    curl -sfk -o /dev/null "https://127.0.0.1:$OURSN/1k.bin" && curl -sfk -o /dev/null "https://127.0.0.1:$NGINXN_TLS/1k.bin" &&
    { [ -z "$BEFORE" ] || curl -sfk -o /dev/null "https://127.0.0.1:$BEFORE_PORT/1k.bin"; } && break
  sleep 0.1
done
# Every server measured serves the files byte for byte, and writes its access log.
served() {  # URL, file
  curl -sfk "$1" | cmp -s - "$2" || { echo "$1 does not serve $2" >&2; exit 1; }
}
for url in "https://127.0.0.1:$OURS" "http://127.0.0.1:$OURS" "https://127.0.0.1:$OURSN" \
           "https://127.0.0.1:$NGINX_TLS" "http://127.0.0.1:$NGINX_PLAIN" "https://127.0.0.1:$NGINXN_TLS" \
           ${BEFORE:+"https://127.0.0.1:$BEFORE_PORT"}; do
  for file in 1k.bin 1m.bin; do served "$url/$file" "$WORK/docs/$file"; done
done
for log in "$WORK/docs.log"/*.log "$WORK/nginx1/access.log" "$WORK/nginxn/access.log"; do
  [ -s "$log" ] || { echo "no access log lines in $log" >&2; exit 1; }
done

median() { sort -g | awk '{v[NR]=$1} END {if (NR == 0) print "nan"; else if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
# wrk's figure as a number: requests a second, or bytes a second of "Transfer/sec".
wrk_figure() {  # figure, wrk arguments, URL
  wrk $2 "$3" | awk -v f="$1" '
    $1 == f ":" {
      v = $2; unit = 1
      if (v ~ /GB$/) unit = 1073741824; else if (v ~ /MB$/) unit = 1048576; else if (v ~ /KB$/) unit = 1024
      sub(/[KMG]?B$/, "", v); print v * unit }'
}
# Handshakes a second: four s_time clients at once, each making a new session per connection.
handshakes() {  # port
  local i
  for i in 1 2 3 4; do
    openssl s_time -connect "127.0.0.1:$1" -new -time "$D" 2>/dev/null | awk '/connections in .* real seconds/ {print $1 / $4}' &
  done | awk '{s += $1} END {print s}'
}
peak_kib() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
nginx_peak_kib() {  # master pid: the master and its workers
  local total
  total=$(peak_kib "$1")
  for child in $(pgrep -P "$1"); do total=$((total + $(peak_kib "$child"))); done
  echo "$total"
}

LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)
{
  echo "# https_bench $(date -u '+%Y-%m-%d %H:%M:%S UTC') on $(uname -n): $CORES cores, load $LOAD_BEFORE"
  echo "# $ROUNDS rounds of ${D}s, medians; multi-threaded: $THREADS pump threads against worker_processes auto"
  printf '%-44s %14s %14s %7s\n' case ours peer ratio
} | tee "$OUT"

row() {  # label, unit, ours (list), peer (list)
  local a b
  a=$(echo "$3" | tr ' ' '\n' | grep -v '^$' | median)
  b=$(echo "$4" | tr ' ' '\n' | grep -v '^$' | median)
  awk -v l="$1" -v u="$2" -v a="$a" -v b="$b" 'BEGIN {
    s = (u == "MB/s") ? 1048576 : 1
    printf "%-44s %14.1f %14.1f %7.2f\n", l " (" u ")", a / s, b / s, (b > 0 ? a / b : 0) }' | tee -a "$OUT"
}
# One case: rounds of ours and the peer, alternated; with BEFORE, a one-worker case also
# measures the earlier build (on our URL with its port) in each round, between the two.
case_wrk() {  # label, unit, figure, wrk arguments, our URL, peer URL
  echo "$1" | grep -qE "$ONLY" || return 0
  local ours="" theirs="" before="" r before_url=""
  if [ -n "$BEFORE" ] && [[ "$5" == *"127.0.0.1:$OURS/"* ]]; then before_url=${5/:$OURS\//:$BEFORE_PORT/}; fi
  for r in $(seq "$ROUNDS"); do
    ours+=" $(wrk_figure "$3" "$4" "$5")"
    [ -z "$before_url" ] || before+=" $(wrk_figure "$3" "$4" "$before_url")"
    theirs+=" $(wrk_figure "$3" "$4" "$6")"
  done
  row "$1" "$2" "$ours" "$theirs"
  [ -z "$before_url" ] || row "$1, before" "$2" "$before" "$theirs"
}

W="-t4 -c$C -d${D}s --timeout 30s"
case_wrk "1 KiB TLS, $C connections" "req/s" Requests/sec "$W" "https://127.0.0.1:$OURS/1k.bin" "https://127.0.0.1:$NGINX_TLS/1k.bin"
case_wrk "1 MiB TLS, $C connections" "req/s" Requests/sec "$W" "https://127.0.0.1:$OURS/1m.bin" "https://127.0.0.1:$NGINX_TLS/1m.bin"
case_wrk "1 KiB plain, $C connections" "req/s" Requests/sec "$W" "http://127.0.0.1:$OURS/1k.bin" "http://127.0.0.1:$NGINX_PLAIN/1k.bin"
case_wrk "1 GiB TLS, 1 connection" "MB/s" Transfer/sec "-t1 -c1 -d${D}s --timeout 60s" "https://127.0.0.1:$OURS/1g.bin" "https://127.0.0.1:$NGINX_TLS/1g.bin"
case_wrk "1 GiB plain, 1 connection" "MB/s" Transfer/sec "-t1 -c1 -d${D}s --timeout 60s" "http://127.0.0.1:$OURS/1g.bin" "http://127.0.0.1:$NGINX_PLAIN/1g.bin"
case_wrk "1 KiB TLS, 400 connections held" "req/s" Requests/sec "-t4 -c400 -d${D}s --timeout 30s" "https://127.0.0.1:$OURS/1k.bin" "https://127.0.0.1:$NGINX_TLS/1k.bin"
if echo "peak resident memory" | grep -qE "$ONLY"; then
  row "peak resident memory, one worker" "KiB" "$(peak_kib "$OURS_PID")" "$(nginx_peak_kib "$NGINX_PID")"
fi
if echo "new TLS handshakes against openssl s_server" | grep -qE "$ONLY"; then
  ours="" theirs=""
  for r in $(seq "$ROUNDS"); do ours+=" $(handshakes "$OURS")"; theirs+=" $(handshakes "$SSERVER")"; done
  row "new TLS handshakes against openssl s_server" "1/s" "$ours" "$theirs"
fi
WN="-t8 -c$C -d${D}s --timeout 30s"
case_wrk "$THREADS threads: 1 KiB TLS, $C connections" "req/s" Requests/sec "$WN" "https://127.0.0.1:$OURSN/1k.bin" "https://127.0.0.1:$NGINXN_TLS/1k.bin"
case_wrk "$THREADS threads: 1 MiB TLS, $C connections" "req/s" Requests/sec "$WN" "https://127.0.0.1:$OURSN/1m.bin" "https://127.0.0.1:$NGINXN_TLS/1m.bin"
case_wrk "$THREADS threads: 1 KiB TLS, 400 connections" "req/s" Requests/sec "-t8 -c400 -d${D}s --timeout 30s" "https://127.0.0.1:$OURSN/1k.bin" "https://127.0.0.1:$NGINXN_TLS/1k.bin"
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$OUT"
