# Sourced by the benchmarks that measure against nginx. One nginx on 127.0.0.1 serving the
# folder "$work/www", with its pid, logs and scratch folders in "$work" (made 0755: nginx's
# workers read it as another user), and a median of the numbers on standard input.
#   start_local_nginx HTTP_PORT [TLS_PORT CERT KEY]   returns once nginx has written its pid
#   stop_local_nginx                                  for the caller's exit trap

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2] + v[NR/2+1]) / 2}'; }

start_local_nginx() {
  mkdir -p "$work/www" "$work/logs"
  chmod 755 "$work"
  tls=""
  if [ $# -ge 4 ]; then
    tls="listen 127.0.0.1:$2 ssl;
    ssl_certificate $3;
    ssl_certificate_key $4;"
  fi
  cat > "$work/nginx.conf" <<EOF
worker_processes 2;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  client_body_temp_path $work/logs/body;
  proxy_temp_path $work/logs/proxy;
  fastcgi_temp_path $work/logs/fastcgi;
  uwsgi_temp_path $work/logs/uwsgi;
  scgi_temp_path $work/logs/scgi;
  server {
    listen 127.0.0.1:$1;
    $tls
    root $work/www;
  }
}
EOF
  nginx -c "$work/nginx.conf" -p "$work"
  while [ ! -s "$work/nginx.pid" ]; do sleep 0.1; done
}

stop_local_nginx() {
  if [ -s "$work/nginx.pid" ]; then kill "$(cat "$work/nginx.pid")" 2>/dev/null || true; fi
}
