#!/bin/sh
# The upload manager's own steps (paced waits skipped) beside curl, all posting to the relay
# stand-in on 127.0.0.1: curl -T of the whole file in one request, and curl posting the same
# 128 KiB chunks with the same queries in one run (one connection per chunk, as the manager).
# ROUNDS alternated runs (default 5), medians, ratios (ours / curl) and the load average.
#   upload_pairs.sh [build folder] [SIZE_MIB, default 200] [ROUNDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-build/default}/bin/upload_bench
size_mib=${2:-200}
rounds=${3:-5}
work=$(mktemp -d /var/tmp/tvk_upload_pairs_XXXXXX)
trap 'exec 3>&-; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT INT TERM
mkdir -p "$work/relay" "$work/pieces"
size=$((size_mib * 1048576))
head -c "$size" /dev/urandom > "$work/file"
. "$here/upload_relay_start.sh"
base="http://127.0.0.1:$port"

(cd "$work/pieces" && split -b 131072 -d -a 6 ../file p_)
: > "$work/chunks.config"
start=0
for piece in "$work"/pieces/p_*; do
  length=$(stat -c %s "$piece")
  [ -s "$work/chunks.config" ] && echo "next" >> "$work/chunks.config"
  printf 'url = "%s/?sha256=curl&range=%d,%d,%d"\ndata-binary = "@%s"\noutput = "/dev/null"\nheader = "Connection: close"\nretry = 3\nretry-connrefused\nretry-all-errors\n' \
    "$base" "$start" $((start + length - 1)) "$size" "$piece" >> "$work/chunks.config"
  start=$((start + length))
done

now() { date +%s.%N; }
median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }
: > "$work/ours.t"; : > "$work/put.t"; : > "$work/chunks.t"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
r=1
while [ "$r" -le "$rounds" ]; do
  rm -f "$work/relay/bench" "$work/relay/curl" "$work/relay/put"
  "$bin" "$port" "$work/file" "$work" nowait | sed 's/^steps \([0-9.]*\) s.*/\1/' >> "$work/ours.t"
  cmp -s "$work/file" "$work/relay/bench" || { echo "the relay's copy differs"; exit 1; }
  curl -s -o /dev/null -w '%{time_total}\n' -T "$work/file" "$base/put" >> "$work/put.t"
  t0=$(now)
  curl -s -K "$work/chunks.config"
  echo "$(now) - $t0" | bc -l >> "$work/chunks.t"
  cmp -s "$work/file" "$work/relay/curl" || { echo "curl's chunked copy differs"; exit 1; }
  r=$((r + 1))
done
a=$(median < "$work/ours.t"); b=$(median < "$work/put.t"); c=$(median < "$work/chunks.t")
printf 'upload manager steps %.3f s; curl -T %.3f s (ratio %.2f); curl posting the chunks %.3f s (ratio %.2f)\n' \
  "$a" "$b" "$(echo "$a / $b" | bc -l)" "$c" "$(echo "$a / $c" | bc -l)"
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
