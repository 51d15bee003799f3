#!/bin/sh
# Download speed of the download exchange against curl, from one local server on 127.0.0.1
# sending 1 GiB over http and over https. Usage: run_download_bench.sh BUILD_DIR
set -eu
bench="$1/bin/download_bench"
work=$(mktemp -d)
trap 'kill $(cat "$work"/pids) 2>/dev/null; rm -rf "$work"' EXIT INT TERM
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/k" -out "$work/c" 2>/dev/null
cat > "$work/serve.py" <<'PY'
import socket, ssl, sys, threading
size, block = 1 << 30, b"x" * (1 << 20)
context = None
if sys.argv[1] == "https":
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(sys.argv[2], sys.argv[3])
listener = socket.socket()
listener.bind(("127.0.0.1", 0))
listener.listen(8)
print(listener.getsockname()[1], flush=True)
def serve(conn):
    try:
        if context:
            conn = context.wrap_socket(conn, server_side=True)
        data = b""
        while b"\r\n\r\n" not in data:
            data += conn.recv(4096)
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % size)
        for _ in range(size // len(block)):
            conn.sendall(block)
    finally:
        conn.close()
while True:
    conn, _ = listener.accept()
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
for scheme in http https; do
  python3 "$work/serve.py" $scheme "$work/c" "$work/k" > "$work/port.$scheme" &
  echo $! >> "$work/pids"
done
sleep 1
for scheme in http https; do
  url="$scheme://127.0.0.1:$(cat "$work/port.$scheme")/"
  ours=$("$bench" "$url")
  theirs=$(curl -s -k -0 -o /dev/null -w '%{speed_download}' "$url")
  python3 -c "import sys; o, t = float(sys.argv[2]), float(sys.argv[3]) / 1e6; print('%s: ours %.1f MB/s, curl %.1f MB/s, ratio %.2f' % (sys.argv[1], o, t, o / t))" "$scheme" "$ours" "$theirs"
done
