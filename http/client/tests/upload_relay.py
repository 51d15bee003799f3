#!/usr/bin/env python3
"""A stand-in for the relay's upload end on 127.0.0.1.

  upload_relay.py --folder DIR --control FILE --log FILE

Each POST "?{name}={value}&range={start},{end},{size}" is checked against the partial file
DIR/{value}.part: a chunk that starts where the partial file ends is appended (its body must
hold end - start + 1 bytes, none for an empty file); the answer names where to go on:
"x-tvk-upload-result: Success={next},{rate},{limit}". A complete file is renamed DIR/{value}.

The control file (JSON, read for every request) changes the answer:
  {"hang": seconds}          wait that long, then answer 500
  {"drop": true}             close the connection without an answer
  {"status": 500}            answer that status with an empty body
  {"body": "text"}           answer 200 with this body and no result header
  {"prefix": "success="}     the result prefix as written
  {"rate": N, "limit": N}    the second and third fields
  {"result": "raw value"}    the header's whole value, as given
  {"next": N}                the first field, whatever was stored

A PUT stores its body as DIR/put. Every POST is logged as one JSON line {"path", "name", "value", "range", "length"}. Prints
{"port": N} once it listens and ends when its standard input closes.
"""
import argparse
import json
import os
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True)
    parser.add_argument("--control", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *_):
            pass

        def answer(self, status, headers, body=b""):
            self.send_response(status)
            for name, value in headers:
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_PUT(self):
            # A plain sink for comparing with other clients.
            length = int(self.headers.get("Content-Length") or 0)
            with open(os.path.join(args.folder, "put"), "wb") as f:
                f.write(self.rfile.read(length))
            self.answer(200, [])

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length)
            path, _, query = self.path.partition("?")
            fields = urllib.parse.parse_qsl(query, keep_blank_values=True)
            name, value = fields[0] if fields else ("", "")
            ranges = dict(fields).get("range", "")
            with lock:
                with open(args.log, "a") as f:
                    f.write(json.dumps({"path": self.path, "name": name, "value": value, "range": ranges,
                                        "length": len(body)}) + "\n")
                try:
                    with open(args.control) as f:
                        control = json.load(f)
                except (OSError, ValueError):
                    control = {}
                if "hang" in control:
                    lock.release()
                    try:
                        time.sleep(control["hang"])
                    finally:
                        lock.acquire()
                    return self.answer(500, [])
                if control.get("drop"):
                    self.close_connection = True
                    return
                if "status" in control:
                    return self.answer(control["status"], [])
                if "body" in control:
                    return self.answer(200, [("Content-Type", "text/plain")], control["body"].encode())
                start, end, size = (int(x) for x in ranges.split(","))
                partial = os.path.join(args.folder, os.path.basename(value) + ".part")
                stored = os.path.getsize(partial) if os.path.exists(partial) else 0
                expected = 0 if size == 0 else end - start + 1
                if start == stored and len(body) == expected:
                    with open(partial, "ab") as f:
                        f.write(body)
                    stored += len(body)
                if stored == size and not os.path.exists(partial):
                    open(partial, "ab").close()
                if stored == size:
                    os.replace(partial, os.path.join(args.folder, os.path.basename(value)))
                result = "%s%d,%d,%d" % (control.get("prefix", "Success="), control.get("next", stored),
                                         control.get("rate", 0), control.get("limit", 0))
                self.answer(200, [("x-tvk-upload-result", control.get("result", result))])

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True

    def watch():
        while sys.stdin.buffer.read(4096):
            pass
        os._exit(0)

    threading.Thread(target=watch, daemon=True).start()
    print(json.dumps({"port": server.server_address[1]}), flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
