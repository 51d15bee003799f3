#!/usr/bin/env python3
"""A relay for tests, speaking the relay's HTTP: on 127.0.0.1 it serves plain HTTP, HTTPS with a
certificate made by `openssl req` (asking for a client certificate), a port that an https URL
reaches but that answers in clear text, and a port that accepts and never answers.

Answers come from a JSON script file, read again for every request, so a test can change it
between requests: {"routes": [{"path": "/exact?query" | "prefix": "/start", "status": 200,
"headers": {"name": "value"}, "body": "text" | "bodySize": n, "padTo": n, "close": true}]} (padTo fills the body
with "x" up to n bytes; "client": address makes the route answer only requests from that address; close ends the connection unanswered; "issue": {"ca": pem, "key": key,
"chain": [pem, ...], "ext": extension lines} answers with a certificate the CA signs, followed by
the CA and chain files: for the certificate request PEM in a posted body (openssl x509 -req), or
else for the key of the client certificate presented (openssl x509 -new -force_pubkey, subject
kept)); the first route that matches wins, none gives 404. Every request is appended to the log file as one JSON line: port kind,
path, headers, body, the client certificate (DER in hex) when one was presented, and the client
address.

The ready line on standard output: {"port": http, "tls": https, "clear": clear-text "TLS",
"hung": never answering, "cert" and "key": the relay's certificate and key files, with which a
test signs client certificates the relay accepts}. The relay ends when its standard input closes.

Further arguments: a PEM file of further CAs whose client certificates the TLS port accepts;
"--accept-expired", which accepts those certificates past their dates too, as a relay does that
refreshes an expired client certificate; "--server-chain=FILE" and "--server-key=FILE", the TLS
port's own certificate (with its chain) and key in place of the one made here; "--address=A", the
address the ports listen on in place of 127.0.0.1 (an address of a test's own network namespace)."""

import http.server
import json
import os
import re
import socket
import ssl
import subprocess
import sys
import shutil
import tempfile
import threading


def make_certificate(folder):
    key = os.path.join(folder, "relay.key")
    cert = os.path.join(folder, "relay.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return cert, key


def issue_certificate(issuer, body, peer_der):
    with tempfile.TemporaryDirectory() as folder:
        ext = os.path.join(folder, "ext.cnf")
        with open(ext, "w") as out:
            out.write(issuer.get("ext", ""))
        issued = os.path.join(folder, "issued.pem")
        serial = str(int.from_bytes(os.urandom(8), "big"))
        common = ["-CA", issuer["ca"], "-CAkey", issuer["key"], "-set_serial", serial, "-days", str(issuer.get("days", 2)),
                  "-extfile", ext, "-out", issued]
        request = re.search(rb"-----BEGIN CERTIFICATE REQUEST-----.*?-----END CERTIFICATE REQUEST-----", body, re.S)
        if "digest" in issuer:
            common.append("-" + issuer["digest"])
        if request:
            path = os.path.join(folder, "request.pem")
            with open(path, "wb") as out:
                out.write(request.group(0) + b"\n")
            command = ["openssl", "x509", "-req", "-in", path] + common
            if "subject" in issuer:
                command += ["-subj", issuer["subject"]]
        elif peer_der:
            current = os.path.join(folder, "current.pem")
            with open(current, "w") as out:
                out.write(ssl.DER_cert_to_PEM_cert(peer_der))
            key = os.path.join(folder, "key.pem")
            subprocess.run(["openssl", "x509", "-in", current, "-pubkey", "-noout", "-out", key], check=True)
            subject = subprocess.run(["openssl", "x509", "-in", current, "-noout", "-subject", "-nameopt", "compat"],
                                     check=True, capture_output=True, text=True).stdout.strip()
            subject = subject[len("subject="):].strip()
            if not subject.startswith("/"):
                subject = "/" + subject.replace(", ", "/")
            command = ["openssl", "x509", "-new", "-force_pubkey", key, "-subj", subject] + common
        else:
            return b"no request"
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        answer = open(issued, "rb").read()
        for name in [issuer["ca"]] + issuer.get("chain", []):
            answer += open(name, "rb").read()
        return answer


def make_handler(kind, script, log, lock):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def setup(self):
            super().setup()
            if kind == "clear":
                # What reaches this port may be a TLS handshake, which no request line follows.
                with lock:
                    with open(log, "a") as out:
                        out.write(json.dumps({"kind": "clear-connection"}) + "\n")

        def do_GET(self):
            self.answer()

        def do_POST(self):
            self.answer()

        def answer(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length else b""
            peer = None
            if isinstance(self.connection, ssl.SSLSocket):
                der = self.connection.getpeercert(binary_form=True)
                peer = der.hex() if der else None
            record = {"kind": kind, "path": self.path, "headers": dict(self.headers.items()),
                      "body": body.decode("latin-1"), "clientCert": peer, "client": self.client_address[0]}
            with lock:
                with open(log, "a") as out:
                    out.write(json.dumps(record) + "\n")
                try:
                    with open(script) as f:
                        routes = json.load(f).get("routes", [])
                except (OSError, ValueError):
                    routes = []
            route = None
            for r in routes:
                if "client" in r and r["client"] != self.client_address[0]:
                    continue
                if ("path" in r and r["path"] == self.path) or ("prefix" in r and self.path.startswith(r["prefix"])):
                    route = r
                    break
            if route is None:
                route = {"status": 404}
            if route.get("close"):
                # The connection ends with no answer at all.
                self.close_connection = True
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "issue" in route:
                der = self.connection.getpeercert(binary_form=True) if isinstance(self.connection, ssl.SSLSocket) else None
                payload = issue_certificate(route["issue"], body, der)
            elif "bodySize" in route:
                payload = b"x" * int(route["bodySize"])
            else:
                payload = route.get("body", "").encode("latin-1")
                if "padTo" in route:
                    payload += b"x" * max(0, int(route["padTo"]) - len(payload))
            self.send_response(int(route.get("status", 200)))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


def hung_port(address):
    listener = socket.socket()
    listener.bind((address, 0))
    listener.listen(16)
    held = []

    def accept():
        while True:
            connection, _ = listener.accept()
            held.append(connection)

    threading.Thread(target=accept, daemon=True).start()
    return listener.getsockname()[1]


def main():
    script, log = sys.argv[1], sys.argv[2]
    lock = threading.Lock()
    folder = tempfile.mkdtemp(prefix="fake_relay")
    cert, key = make_certificate(folder)
    options = [a for a in sys.argv[3:] if a.startswith("--")]
    client_cas = [a for a in sys.argv[3:] if not a.startswith("--")]
    chain = next((a.split("=", 1)[1] for a in options if a.startswith("--server-chain=")), None)
    chain_key = next((a.split("=", 1)[1] for a in options if a.startswith("--server-key=")), None)
    address = next((a.split("=", 1)[1] for a in options if a.startswith("--address=")), "127.0.0.1")
    plain = Server((address, 0), make_handler("http", script, log, lock))
    secure = Server((address, 0), make_handler("tls", script, log, lock))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(chain or cert, chain_key or key)
    # Ask for a client certificate and accept any: the log records it for the test to compare.
    context.verify_mode = ssl.CERT_OPTIONAL
    # Client certificates are those signed by the relay's own key (tests sign with "key").
    context.load_verify_locations(cert)
    if client_cas:
        # Those CAs are trusted as they stand, without their own issuers.
        context.load_verify_locations(client_cas[0])
        context.verify_flags |= ssl.VERIFY_X509_PARTIAL_CHAIN
    if "--accept-expired" in options:
        context.verify_flags |= 0x200000  # X509_V_FLAG_NO_CHECK_TIME
    secure.socket = context.wrap_socket(secure.socket, server_side=True, do_handshake_on_connect=True)
    clear = Server((address, 0), make_handler("clear", script, log, lock))
    for server in (plain, secure, clear):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ready = {"port": plain.server_address[1], "tls": secure.server_address[1], "clear": clear.server_address[1],
             "hung": hung_port(address), "cert": cert, "key": key}
    print(json.dumps(ready), flush=True)
    sys.stdin.read()
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
