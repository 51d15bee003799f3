#!/bin/sh
# Gathering 5,000 files of 1 KiB file by file against curl fetching the same files, one
# connection per file. Both fetch from the fake relay (each run starts its own), then both from
# one nginx on 127.0.0.1. Runs ROUNDS alternated pairs (default 5) per server and prints the
# medians and the ratio (ours / curl), with the load average at the start and the end. With
# BEFORE naming the benchmark program of an earlier build, each round runs it too, beside ours.
# Usage: [BEFORE=program] run_gather_bench.sh [BUILD_DIR, default build/default] [ROUNDS]
#        [SERVERS, default "relay nginx"]
set -eu
build="${1:-build/default}"
rounds="${2:-5}"
servers="${3:-relay nginx}"
bench="$(cd "$build" && pwd)/bin/sites_gather_bench"
work=$(mktemp -d /var/tmp/tvk_gather_bench_XXXXXX)
. "$(dirname "$0")/../../../testsupport/local_nginx.sh"
trap 'stop_local_nginx; rm -rf "$work"' EXIT INT TERM

# The wall time in ms of one benchmark (program, name), each run in a process of its own.
once() {
  t=$("$1" --benchmark_filter="^$2/" --benchmark_format=csv 2>/dev/null |
    awk -F, -v name="$2" 'index($1, name) == 2 && $9 != "true" { print $3 }')
  [ -n "$t" ] || { echo "$2 failed" >&2; exit 1; }
  echo "$t"
}
pairs() {  # label
  : > "$work/ours.t"; : > "$work/curl.t"; : > "$work/before.t"
  r=1
  while [ "$r" -le "$rounds" ]; do
    if [ -n "${BEFORE:-}" ]; then once "$BEFORE" BM_GatherFileByFile >> "$work/before.t"; fi
    once "$bench" BM_GatherFileByFile >> "$work/ours.t"
    once "$bench" BM_CurlSameFiles >> "$work/curl.t"
    r=$((r + 1))
  done
  a=$(median < "$work/ours.t"); b=$(median < "$work/curl.t")
  if [ -n "${BEFORE:-}" ]; then
    c=$(median < "$work/before.t")
    printf '%s: before %s ms (%s), ratio %.2f\n' "$1" "$c" "$(tr '\n' ' ' < "$work/before.t" | sed 's/ $//')" \
      "$(echo "$c / $b" | bc -l)"
  fi
  printf '%s: ours %s ms (%s), curl %s ms (%s), ratio %.2f\n' "$1" "$a" "$(tr '\n' ' ' < "$work/ours.t" | sed 's/ $//')" \
    "$b" "$(tr '\n' ' ' < "$work/curl.t" | sed 's/ $//')" "$(echo "$a / $b" | bc -l)"
}

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for server in $servers; do
  case "$server" in
    relay)
      pairs "fake relay"
      ;;
    nginx)
      mkdir -p "$work/www/files"
      python3 -c 'import sys
for i in range(5000):
    open("%s/f%d.txt" % (sys.argv[1], i), "wb").write(b"x" * 1024)' "$work/www/files"
      port=$(python3 -c 'import socket
s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
      start_local_nginx "$port"
      TVK_GATHER_BENCH_URL="http://127.0.0.1:$port/files/"
      export TVK_GATHER_BENCH_URL
      pairs "nginx"
      unset TVK_GATHER_BENCH_URL
      ;;
  esac
done
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
