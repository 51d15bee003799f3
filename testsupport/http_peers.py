#!/usr/bin/env python3
"""Scriptable HTTP peers for the HTTP client's tests.

  http_peers.py origin --script FILE --log FILE [--host 127.0.0.2] [--cert PEM --key PEM]
                       [--client-ca PEM]
      A raw HTTP (or, with a certificate, HTTPS) origin; with a client CA it asks for a client
      certificate issued by it and refuses the handshake without one. The script is JSON:
        {"routes": {"/path": [response, ...]}, "default": response}
      Each request of a path takes the next response of its list (the last one repeats).
      A response: {"raw": text sent as is ("{port}" and "{host}" replaced),
                   "pause": seconds waited before it is sent (default none),
                   "then": "keep" | "close" | "hang"} (default "keep").
      Every request is logged as one JSON line: {"conn", "method", "path", "head", "body",
      "client"} ("client": the client certificate's common name, empty without one).
  http_peers.py proxy --user U --password P [--log FILE] [--port N]
      tinyproxy on 127.0.0.1 with Basic authentication (on port N when given, a free one else).

Both print one JSON line {"port": N} once they accept connections, and end (with their
children) when their standard input closes.
"""
import argparse
import json
import os
import signal
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time


def watch_stdin(on_end):
    def run():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except Exception:
            pass
        on_end()
    threading.Thread(target=run, daemon=True).start()


def read_request(conn, pending):
    while b"\r\n\r\n" not in pending:
        data = conn.recv(65536)
        if not data:
            return None, pending
        pending += data
    head, _, rest = pending.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        data = conn.recv(65536)
        if not data:
            break
        rest += data
    return (head, rest[:length]), rest[length:]


def client_name(conn):
    certificate = conn.getpeercert() if isinstance(conn, ssl.SSLSocket) else None
    for entry in (certificate or {}).get("subject", ()):
        for name, value in entry:
            if name == "commonName":
                return value
    return ""


class Origin:
    def __init__(self, args):
        with open(args.script) as f:
            self.script = json.load(f)
        self.log_path = args.log
        self.lock = threading.Lock()
        self.counts = {}
        self.connections = 0
        self.host = args.host
        self.context = None
        if args.cert:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(args.cert, args.key)
            if args.client_ca:
                self.context.verify_mode = ssl.CERT_REQUIRED
                self.context.load_verify_locations(args.client_ca)
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((args.host, 0))
        self.listener.listen(64)
        self.port = self.listener.getsockname()[1]

    def response_for(self, path):
        with self.lock:
            routes = self.script.get("routes", {})
            if path not in routes and "://" in path:
                # A request line in absolute form, as servers must accept it.
                rest = path.split("://", 1)[1]
                path = "/" + rest.split("/", 1)[1] if "/" in rest else "/"
            if path in routes and routes[path]:
                index = self.counts.get(path, 0)
                self.counts[path] = index + 1
                answers = routes[path]
                return answers[min(index, len(answers) - 1)]
            return self.script.get("default", {"raw": "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"})

    def log(self, record):
        with self.lock:
            with open(self.log_path, "a") as f:
                f.write(json.dumps(record) + "\n")

    def serve(self, conn, number):
        try:
            if self.context:
                conn = self.context.wrap_socket(conn, server_side=True)
            pending = b""
            while True:
                request, pending = read_request(conn, pending)
                if request is None:
                    return
                head, body = request
                first = head.split(b"\r\n", 1)[0].decode("latin-1").split(" ")
                path = first[1] if len(first) > 1 else ""
                self.log({"conn": number, "method": first[0], "path": path,
                          "head": head.decode("latin-1"), "body": body.decode("latin-1"),
                          "client": client_name(conn)})
                answer = self.response_for(path)
                raw = answer.get("raw", "").replace("{port}", str(self.port)).replace("{host}", self.host)
                if answer.get("pause"):
                    time.sleep(float(answer["pause"]))
                conn.sendall(raw.encode("latin-1"))
                then = answer.get("then", "keep")
                if then == "hang":
                    time.sleep(3600)
                if then == "close":
                    return
        except Exception:
            pass
        finally:
            try:
                conn.close()
            except Exception:
                pass

    def run(self):
        print(json.dumps({"port": self.port}), flush=True)
        while True:
            conn, _ = self.listener.accept()
            with self.lock:
                self.connections += 1
                number = self.connections
            threading.Thread(target=self.serve, args=(conn, number), daemon=True).start()


def free_port(host):
    s = socket.socket()
    s.bind((host, 0))
    port = s.getsockname()[1]
    s.close()
    return port


def run_proxy(args):
    folder = tempfile.mkdtemp(prefix="tvk_proxy_")
    for attempt in range(20):
        port = args.port or free_port("127.0.0.1")
        config = os.path.join(folder, "tinyproxy.conf")
        lines = ["Port %d" % port, "Listen 127.0.0.1", "Timeout 30", "MaxClients 50",
                 "LogLevel Info", "BasicAuth %s %s" % (args.user, args.password)]
        if os.geteuid() == 0:
            lines += ["User nobody", "Group nogroup"]
        if args.log:
            lines.append("LogFile \"%s\"" % args.log)
            open(args.log, "a").close()
            os.chmod(args.log, 0o666)
        with open(config, "w") as f:
            f.write("\n".join(lines) + "\n")
        child = subprocess.Popen(["tinyproxy", "-d", "-c", config], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.time() + 5
        while time.time() < deadline and child.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
                break
            except OSError:
                time.sleep(0.02)
        if child.poll() is None:
            break
    else:
        sys.exit("tinyproxy did not start")

    def stop():
        child.terminate()
        try:
            child.wait(2)
        except subprocess.TimeoutExpired:
            child.kill()
        os._exit(0)

    watch_stdin(stop)
    signal.signal(signal.SIGTERM, lambda *_: stop())
    print(json.dumps({"port": port}), flush=True)
    child.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["origin", "proxy"])
    parser.add_argument("--script")
    parser.add_argument("--log")
    parser.add_argument("--host", default="127.0.0.2")
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--client-ca")
    parser.add_argument("--user", default="user")
    parser.add_argument("--password", default="secret")
    parser.add_argument("--port", type=int, default=0)
    args = parser.parse_args()
    if args.mode == "proxy":
        run_proxy(args)
        return
    origin = Origin(args)
    watch_stdin(lambda: os._exit(0))
    origin.run()


if __name__ == "__main__":
    main()
