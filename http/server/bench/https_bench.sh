#!/bin/bash
# Requests and bytes a second of the HTTPS server against nginx (one worker), the same files and
# certificate, side by side in one wrk run each: 1 KiB with and without keep-alive, 1 GiB plain
# and over TLS, and 1 KiB with 400 connections held open.
#   http/server/bench/https_bench.sh [build folder]     (needs wrk and nginx-light)
set -euo pipefail
BUILD=${1:-build/default}
DEMO=$BUILD/bin/https_demo
WORK=$(mktemp -d /tmp/https_bench_XXXXXX)
trap 'kill $DEMO_PID $NGINX_PID 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$WORK"' EXIT
mkdir -p "$WORK/docs" "$WORK/nginx"
# nginx reads the files as its unprivileged worker user.
chmod 755 "$WORK" "$WORK/docs"
head -c 1024 /dev/urandom > "$WORK/docs/1k.bin"
truncate -s 1G "$WORK/docs/1g.bin"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout "$WORK/key.pem" -out "$WORK/cert.pem" 2>/dev/null
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
OURS=$(free_port); NGINX_PLAIN=$(free_port); NGINX_TLS=$(free_port)
"$DEMO" --root "$WORK/docs" --port "$OURS" --cert "$WORK/cert.pem" --key "$WORK/key.pem" --quiet 2>"$WORK/demo.log" &
DEMO_PID=$!
cat > "$WORK/nginx/nginx.conf" <<CONF
worker_processes 1;
error_log $WORK/nginx/error.log;
pid $WORK/nginx/nginx.pid;
events { worker_connections 2048; }
http {
  access_log off;
  sendfile on;
  server { listen 127.0.0.1:$NGINX_PLAIN; root $WORK/docs; }
  server { listen 127.0.0.1:$NGINX_TLS ssl; root $WORK/docs;
           ssl_certificate $WORK/cert.pem; ssl_certificate_key $WORK/key.pem; }
}
CONF
nginx -c "$WORK/nginx/nginx.conf" -g 'daemon off;' -e "$WORK/nginx/error.log" 2>/dev/null &
NGINX_PID=$!
sleep 2
check() { curl -sfk -o /dev/null "$1" || { echo "cannot fetch $1" >&2; exit 1; }; }
run() {  # label, figure (Requests/sec or Transfer/sec), wrk arguments without the URL, our URL, nginx URL
  local label=$1 figure=$2 args=$3 ours=$4 theirs=$5
  local a b
  check "$ours"; check "$theirs"
  a=$(wrk $args "$ours" | awk -v f="$figure" '$0 ~ f {print $2}')
  b=$(wrk $args "$theirs" | awk -v f="$figure" '$0 ~ f {print $2}')
  printf '%-34s ours %12s   nginx %12s\n' "$label" "$a" "$b"
}
D=3s
run "1 KiB keep-alive (req/s)" Requests/sec "-t1 -c10 -d$D" "http://127.0.0.1:$OURS/1k.bin" "http://127.0.0.1:$NGINX_PLAIN/1k.bin"
run "1 KiB close (req/s)" Requests/sec "-t1 -c10 -d$D -H Connection:close" "http://127.0.0.1:$OURS/1k.bin" "http://127.0.0.1:$NGINX_PLAIN/1k.bin"
run "1 KiB TLS keep-alive (req/s)" Requests/sec "-t1 -c10 -d$D" "https://127.0.0.1:$OURS/1k.bin" "https://127.0.0.1:$NGINX_TLS/1k.bin"
run "1 GiB plain (transfer/s)" Transfer/sec "-t1 -c1 -d5s --timeout 30s" "http://127.0.0.1:$OURS/1g.bin" "http://127.0.0.1:$NGINX_PLAIN/1g.bin"
run "1 GiB TLS (transfer/s)" Transfer/sec "-t1 -c1 -d5s --timeout 30s" "https://127.0.0.1:$OURS/1g.bin" "https://127.0.0.1:$NGINX_TLS/1g.bin"
run "1 KiB, 400 connections held (req/s)" Requests/sec "-t2 -c400 -d$D" "http://127.0.0.1:$OURS/1k.bin" "http://127.0.0.1:$NGINX_PLAIN/1k.bin"
