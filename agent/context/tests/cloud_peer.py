#!/usr/bin/env python3
"""Instance metadata services for the cloud context's tests, inside a network namespace.

  cloud_peer.py --log FILE [--token-status N] [--token-body TEXT] [--aws-doc TEXT]
                [--google-doc TEXT] [--azure-doc TEXT] [--aws-needs-token]

Serves AWS and Google on 169.254.169.254:80 and Azure on 127.0.0.1 (a free port). A document
left out answers 404. Every request is logged as one JSON line {"method", "path", "headers"}.
Prints {"port": azure port} once ready and ends when its standard input closes.
"""
import argparse
import http.server
import json
import os
import sys
import threading


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--token-status", type=int, default=200)
    parser.add_argument("--token-body", default="")
    parser.add_argument("--aws-doc")
    parser.add_argument("--aws-needs-token", action="store_true")
    parser.add_argument("--google-doc")
    parser.add_argument("--azure-doc")
    args = parser.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self, status, body):
            data = body.encode()
            self.send_response(status)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)

        def record(self):
            with lock, open(args.log, "a") as f:
                f.write(json.dumps({"method": self.command, "path": self.path,
                                    "headers": {k.lower(): v for k, v in self.headers.items()}}) + "\n")

        def do_PUT(self):
            self.record()
            length = int(self.headers.get("Content-Length", "0") or 0)
            if length:
                self.rfile.read(length)
            if self.path == "/latest/api/token":
                self.answer(args.token_status, args.token_body)
            else:
                self.answer(404, "")

        def do_GET(self):
            self.record()
            host = self.headers.get("Host", "")
            if self.path == "/latest/dynamic/instance-identity/document" and args.aws_doc is not None:
                if args.aws_needs_token and not self.headers.get("X-aws-ec2-metadata-token"):
                    self.answer(401, "")
                else:
                    self.answer(200, args.aws_doc)
            elif (self.path == "/computeMetadata/v1/instance/?recursive=true" and args.google_doc is not None
                  and host.startswith("metadata.google.internal")
                  and self.headers.get("Metadata-Flavor") == "Google"):
                self.answer(200, args.google_doc)
            elif self.path.startswith("/metadata/instance") and args.azure_doc is not None \
                    and self.headers.get("Metadata") == "true":
                self.answer(200, args.azure_doc)
            else:
                self.answer(404, "")

    cloud = http.server.ThreadingHTTPServer(("169.254.169.254", 80), Handler)
    azure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    for server in (cloud, azure):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print(json.dumps({"port": azure.server_address[1]}), flush=True)
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except Exception:
        pass
    os._exit(0)


if __name__ == "__main__":
    main()
