#!/bin/sh
# Seconds to post a 10 MB file through the upload manager with the default settings, beside
# curl -T of the same bytes to the same relay stand-in on 127.0.0.1.
#   upload_bench.sh <build folder>
set -e
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-build/default}/bin/upload_bench
work=$(mktemp -d /tmp/tvk_upload_bench_XXXXXX)
trap 'exec 3>&-; rm -rf "$work"' EXIT
mkdir -p "$work/relay"
head -c 10485760 /dev/urandom > "$work/file"
. "$here/upload_relay_start.sh"
"$bin" "$port" "$work/file" "$work"
cmp "$work/file" "$work/relay/bench" && echo "relay copy matches"
curl -s -o /dev/null -w 'curl -T %{time_total} s\n' -T "$work/file" "http://127.0.0.1:$port/put"
