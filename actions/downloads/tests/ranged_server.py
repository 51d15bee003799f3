#!/usr/bin/env python3
"""A ranged file server on 127.0.0.1, scripted per request.

Arguments: body file, log file, then one plan word per request (the last repeats):
  range        206 for a Range, 200 without one
  full         200 with the whole body, the range ignored
  wrongstart   206 starting one byte past the asked start
  shortend     206 ending one byte before the end of the file
  busy         503
  total416     416 naming the total in Content-Range
  cut:K        as "range", then the connection is closed after K body bytes
  stall        the head, then nothing until the client leaves
A first plan word "tls:CERT:KEY" serves https with that certificate and key.
Prints {"port": N} when ready; ends when its standard input closes. Each request's headers go
to the log file as one JSON object per line.
"""
import json
import re
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

body = open(sys.argv[1], "rb").read()
log_path = sys.argv[2]
plan = sys.argv[3:] or ["range"]
tls = None
if plan and plan[0].startswith("tls:"):
    tls = plan[0].split(":")[1:3]
    plan = plan[1:] or ["range"]
lock = threading.Lock()
count = [0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            word = plan[min(count[0], len(plan) - 1)]
            count[0] += 1
            with open(log_path, "a") as log:
                log.write(json.dumps({k.lower(): v for k, v in self.headers.items()}) + "\n")
        asked = self.headers.get("Range")
        start = 0
        match = re.fullmatch(r"bytes=(\d+)-", asked or "")
        if match:
            start = int(match.group(1))
        total = len(body)
        if word == "busy":
            return self.reply(503, b"", {})
        if word == "total416":
            return self.reply(416, b"", {"Content-Range": "bytes */%d" % total})
        if word == "full" or not match:
            return self.reply(200, body, {})
        if start >= total:
            return self.reply(416, b"", {"Content-Range": "bytes */%d" % total})
        first, last = start, total - 1
        if word == "wrongstart":
            first += 1
        if word == "shortend":
            last -= 1
        part = body[first:last + 1]
        head = {"Content-Range": "bytes %d-%d/%d" % (first, last, total)}
        if word.startswith("cut:"):
            self.send_response(206)
            for k, v in head.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(part)))
            self.end_headers()
            self.wfile.write(part[:int(word[4:])])
            self.wfile.flush()
            self.close_connection = True
            return
        if word == "stall":
            self.send_response(206)
            for k, v in head.items():
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(part)))
            self.end_headers()
            self.wfile.flush()
            time.sleep(30)
            return
        self.reply(206, part, head)

    def reply(self, status, data, head):
        self.send_response(status)
        for k, v in head.items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
if tls:
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(tls[0], tls[1])
    server.socket = context.wrap_socket(server.socket, server_side=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
print(json.dumps({"port": server.server_address[1]}), flush=True)
sys.stdin.read()
