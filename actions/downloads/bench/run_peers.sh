#!/bin/sh
# VerifyFileHash against sha256sum on the same 1 GiB file, side by side, best of three each;
# prints both times in seconds and the ratio (ours / sha256sum).
# Usage: actions/downloads/bench/run_peers.sh [build dir, default build/default]
set -e
build=${1:-build/default}
bench="$build/bin/actions_downloads_bench"
file=$(mktemp /var/tmp/tvk_hash_bench_XXXXXX)
root=$(mktemp -d /tmp/tvk_hash_root_XXXXXX)
trap 'rm -rf "$file" "$root"' EXIT
head -c 1073741824 /dev/urandom > "$file"
best() {
  best=""
  for i in 1 2 3; do
    t=$("$@")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc -l)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
ours() { TVK_ROOT="$root" "$bench" "$file" sha256 2>/dev/null | cut -d' ' -f1; }
peer() { /usr/bin/time -f %e sha256sum "$file" 2>&1 >/dev/null | tail -1; }
a=$(best ours)
b=$(best peer)
[ "$(TVK_ROOT="$root" "$bench" "$file" 2>/dev/null | cut -d' ' -f2)" = "$(sha256sum "$file" | cut -c1-64)" ] || { echo "digests differ"; exit 1; }
echo "VerifyFileHash: ${a} s  sha256sum: ${b} s  ratio: $(echo "scale=3; $a / $b" | bc -l)"
