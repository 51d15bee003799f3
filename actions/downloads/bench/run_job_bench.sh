#!/bin/sh
# A download job against curl from one local server on 127.0.0.1: 1 GiB in one file, then
# 1,000 files of 4 KiB (curl fetching them all in one run). Both write to disk; prints the
# seconds and the ratio (ours / curl). Usage: run_job_bench.sh [BUILD_DIR, default build/default]
set -eu
bench="${1:-build/default}/bin/actions_downloads_job_bench"
work=$(mktemp -d)
# The agent's fixed paths (its settings among them) lie below a root of the run's own.
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
trap 'kill $(cat "$work/pid") 2>/dev/null; rm -rf "$work"' EXIT INT TERM
cat > "$work/serve.py" <<'PY'
import socket, sys, threading
block = b"x" * (1 << 20)
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(64)
print(listener.getsockname()[1], flush=True)
def serve(conn):
    try:
        while True:
            data = b""
            while b"\r\n\r\n" not in data:
                got = conn.recv(4096)
                if not got:
                    return
                data += got
            path = data.split(b" ")[1]
            if path.startswith(b"/big"):
                size = 1 << 30
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
                for _ in range(size // len(block)):
                    conn.sendall(block)
            else:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 4096\r\n\r\n" + block[:4096])
    finally:
        conn.close()
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
python3 "$work/serve.py" > "$work/port" &
echo $! > "$work/pid"
while [ ! -s "$work/port" ]; do sleep 0.1; done
base="http://127.0.0.1:$(cat "$work/port")"
ratio() { python3 -c "import sys; print('%s: ours %.2f s, curl %.2f s, ratio %.2f' % (sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[2]) / float(sys.argv[3])))" "$@"; }

mkdir "$work/ours" "$work/curl"
ours=$("$bench" "$work/ours" "$base/big")
theirs=$(curl -s -o "$work/curl/big" -w '%{time_total}' "$base/big")
rm -rf "$work/ours"/* "$work/curl"/*
ratio "1 GiB" "$ours" "$theirs"

ours=$("$bench" "$work/ours" "$base/small" 1000)
i=1
: > "$work/curl.config"
while [ $i -le 1000 ]; do
  printf 'url = "%s/small/%d"\noutput = "%s/curl/%d"\n' "$base" $i "$work" $i >> "$work/curl.config"
  i=$((i + 1))
done
start=$(date +%s.%N)
curl -s -K "$work/curl.config"
theirs=$(echo "$(date +%s.%N) - $start" | bc -l)
[ "$(ls "$work/ours" | grep -c '^[0-9]*$')" -eq 1001 ] || { echo "the job left $(ls "$work/ours" | wc -l) files"; exit 1; }
ratio "1,000 files of 4 KiB" "$ours" "$theirs"
