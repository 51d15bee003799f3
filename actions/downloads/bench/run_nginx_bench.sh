#!/bin/sh
# A download job against curl, both fetching from one nginx on 127.0.0.1 and writing to disk:
# one file of SIZE MiB (default 200) over HTTP and over TLS, then 1,000 files of 4 KiB over HTTP
# (curl fetching them all in one run). Runs ROUNDS alternated pairs (default 5) and prints the
# medians and the ratio (ours / curl), with the load average at the start.
# Usage: run_nginx_bench.sh [BUILD_DIR, default build/default] [SIZE_MIB] [ROUNDS]
set -eu
build="${1:-build/default}"
size_mib="${2:-200}"
rounds="${3:-5}"
bench="$(cd "$build" && pwd)/bin/actions_downloads_job_bench"
work=$(mktemp -d /var/tmp/tvk_nginx_bench_XXXXXX)
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient" "$work/www/small" "$work/logs" "$work/out"
. "$(dirname "$0")/../../../testsupport/local_nginx.sh"
trap 'stop_local_nginx; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM

head -c $((size_mib * 1048576)) /dev/urandom > "$work/www/big"
i=1
while [ $i -le 1000 ]; do head -c 4096 /dev/urandom > "$work/www/small/$i"; i=$((i + 1)); done
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 2 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
ports=$(python3 -c 'import socket
s=[socket.socket() for _ in range(2)]
[x.bind(("127.0.0.1",0)) for x in s]
print(" ".join(str(x.getsockname()[1]) for x in s))')
http_port=${ports% *}
tls_port=${ports#* }
start_local_nginx "$http_port" "$tls_port" "$work/cert.pem" "$work/key.pem"

ours_once() {
  rm -rf "$work/out/ours"; mkdir "$work/out/ours"
  "$bench" "$work/out/ours" "$@" || { cat "$work/out/ours/failed" "$work/out/ours/lastFailure" 2>/dev/null; exit 1; }
}
curl_once() {
  rm -rf "$work/out/curl"; mkdir "$work/out/curl"
  curl -sk -o "$work/out/curl/big" -w '%{time_total}\n' "$1"
}
pair() {  # label url
  : > "$work/ours.t"; : > "$work/curl.t"
  r=1
  while [ $r -le "$rounds" ]; do
    ours_once "$2" >> "$work/ours.t"
    cmp -s "$work/out/ours/1" "$work/www/big" || { echo "$1: the job's file differs"; exit 1; }
    curl_once "$2" >> "$work/curl.t"
    r=$((r + 1))
  done
  a=$(median < "$work/ours.t"); b=$(median < "$work/curl.t")
  printf '%s: ours %.3f s, curl %.3f s, ratio %.2f\n' "$1" "$a" "$b" "$(echo "$a / $b" | bc -l)"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
pair "${size_mib} MiB over HTTP" "http://127.0.0.1:$http_port/big"
pair "${size_mib} MiB over TLS" "https://127.0.0.1:$tls_port/big"

: > "$work/curl.config"
i=1
while [ $i -le 1000 ]; do
  printf 'url = "http://127.0.0.1:%s/small/%d"\noutput = "%s/out/curl/%d"\n' "$http_port" $i "$work" $i >> "$work/curl.config"
  i=$((i + 1))
done
: > "$work/ours.t"; : > "$work/curl.t"
r=1
while [ $r -le "$rounds" ]; do
  ours_once "http://127.0.0.1:$http_port/small" 1000 >> "$work/ours.t"
  [ "$(ls "$work/out/ours" | grep -c '^[0-9]*$')" -eq 1001 ] || { echo "the job left $(ls "$work/out/ours" | wc -l) files"; exit 1; }
  rm -rf "$work/out/curl"; mkdir "$work/out/curl"
  start=$(date +%s.%N)
  curl -s -K "$work/curl.config"
  echo "$(date +%s.%N) - $start" | bc -l >> "$work/curl.t"
  r=$((r + 1))
done
a=$(median < "$work/ours.t"); b=$(median < "$work/curl.t")
printf '1,000 files of 4 KiB over HTTP: ours %.3f s, curl %.3f s, ratio %.2f\n' "$a" "$b" "$(echo "$a / $b" | bc -l)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
