#!/usr/bin/env python3
"""A relay for tests, speaking the relay's HTTP: on 127.0.0.1 it serves plain HTTP, HTTPS with a
certificate made by `openssl req` (asking for a client certificate), a port that an https URL
reaches but that answers in clear text, and a port that accepts and never answers.

Answers come from a JSON script file, read again for every request, so a test can change it
between requests: {"routes": [{"path": "/exact?query" | "prefix": "/start", "status": 200,
"headers": {"name": "value"}, "body": "text" | "bodySize": n, "padTo": n, "close": true}]} (padTo fills the body
with "x" up to n bytes; close ends the connection unanswered; "contentLength": n announces n bytes
whatever the body holds, the connection ending after the body when they differ; "noLength": true
announces no length and ends the connection after the body; "trickle": s sends the body a byte
every s seconds; "client": address makes the route answer only requests from that address; "issue": {"ca": pem, "key": key,
"chain": [pem, ...], "ext": extension lines} answers with a certificate the CA signs, followed by
the CA and chain files: for the certificate request PEM in a posted body (openssl x509 -req), or
else for the key of the client certificate presented (openssl x509 -new -force_pubkey, subject
kept)); the first route that matches wins, none gives 404. Every request is appended to the log file as one JSON line: port kind,
path, headers, body, the client certificate (DER in hex) when one was presented, and the client
address. "contentType": type makes the route answer only requests whose Content-Type header is
that type; "authorization": value makes it answer only requests whose Authorization header is
that value (a route after it with status 401 and a "WWW-Authenticate" header asks for it); "holdUntil": path holds the answer until that file exists (at most "holdSeconds", 120
by default), the request being logged at once.

Further route options, for transfers: "bytesPerSecond": n sends the body at that pace, and with
"honourRateHeader": true the request's "x-tvk-download-bytespersecond" value takes its place when
the request has one; a body route answers a "Range: bytes=N-" request with N > 0 by 206 and the
rest of the body; "closeRequests": [k, ...] closes the k-th requests (counted from 1, per route)
unanswered, the others being answered as the route says; "upload": folder takes the agent's
chunked upload posts ("?{folder name}={file name}&range={start},{end},{size}"): the body is
written at its start offset into folder/{file name} when that offset lies within what the file
holds, and the answer's "x-tvk-upload-result: Success={next},{rate},{limit}" names the bytes the
file holds as next ("uploadRate" and "uploadLimit" give the other two, 0 by default);
"stallRequests": [k, ...] with "stallAfter": n sends the k-th answers' head and first n body
bytes, then nothing more until the client closes the connection (at most "stallSeconds", 300
by default), and logs a record of kind "stalled" with the path as "stalledPath" and the seconds
the client waited before closing. Each
paced answer appends to the log one more record, of kind "sent", with the path as "sentPath", the
bytes sent and the seconds the sending took.

The ready line on standard output: {"port": http, "tls": https, "clear": clear-text "TLS",
"hung": never answering, "cert" and "key": the relay's certificate and key files, with which a
test signs client certificates the relay accepts}. The relay ends when its standard input closes.

Further arguments: a PEM file of further CAs whose client certificates the TLS port accepts;
"--accept-expired", which accepts those certificates past their dates too, as a relay does that
refreshes an expired client certificate; "--server-chain=FILE" and "--server-key=FILE", the TLS
port's own certificate (with its chain) and key in place of the one made here; "--tls-on-http",
which makes the HTTP port take TLS connections too (as a relay's one port does), logged as "tls"; "--port=N", the plain HTTP port, where a free one is taken otherwise.

A script's "dateOffset": n moves the server's clock n seconds, as every answer's Date header tells
it (a server whose day has moved on).

A script's "tlsMaximum": "1.2" (or "1.3") caps the TLS version of each handshake from then on;
each handshake the cap refuses is logged as {"kind": "tls-refused", "reason": text}. Every request
over TLS is logged with the version it came over ("tlsVersion": "TLSv1.3").

A route with "persistent": {"feed": file} is the relay's held request: after its answer (with
Content-Length 0) the relay waits for the agent's TLS close and keeps the bare connection open,
writing to it each line of the feed file appended after the connection was held (hex-encoded
bytes, a relay's command messages); a line "close" drops the connection. When a held
connection ends the log gets {"kind": "persistent-closed", "path": path}.

A registration route with "computerIds": {"first": N, "rest": "1,52311"} answers
"x-vantor-zozureva-computerid: {id},{rest}": the id the request names ("Body=") when it names
one, else a new one, N for the first agent that names none, N + 1 for the next, and so on.

"--address=A" makes the ports listen on A in place of 127.0.0.1 (an address of a test's own network
namespace).

"--versions=SERVER,RELAY" makes registration answers (paths under
"/cgi-bin/qxmastrel/clientregister.exe") report those versions of the registration server and
the relay ("x-vantor-clientregister-version" and "x-vantor-localrelay-version") unless the route
names them itself; an empty one leaves its header out. "--versions=current" gives those of a
current server and relay (11.0.5.203)."""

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
import urllib.parse
import time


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


def route_key(route):
    return route.get("path", route.get("prefix", ""))


def store_upload(folder, path, body):
    """Writes one chunk of an upload post; answers the bytes the file then holds."""
    query = path.split("?", 1)[1] if "?" in path else ""
    fields = dict(part.split("=", 1) for part in query.split("&") if "=" in part)
    start, _, size = (int(v) for v in fields.get("range", "0,0,0").split(","))
    names = [value for name, value in fields.items() if name != "range"]
    name = os.path.basename(names[0]) if names else "upload"
    target = os.path.join(folder, name)
    held = os.path.getsize(target) if os.path.exists(target) else 0
    if start <= held:
        with open(target, "r+b" if os.path.exists(target) else "wb") as out:
            out.seek(start)
            out.write(body)
        held = max(held, start + len(body))
    return min(held, size) if size else held


def send_paced(wfile, payload, rate):
    """Writes the payload at `rate` bytes a second (all at once for 0); the seconds it took."""
    begin = time.monotonic()
    if rate <= 0:
        wfile.write(payload)
        return time.monotonic() - begin
    piece = max(1, rate // 20)
    for at in range(0, len(payload), piece):
        wfile.write(payload[at:at + piece])
        wfile.flush()
        due = begin + (at + piece) / rate
        pause = due - time.monotonic()
        if pause > 0:
            time.sleep(pause)
    return time.monotonic() - begin


REGISTRATION_PATH = "/cgi-bin/qxmastrel/clientregister.exe"
VERSION_HEADERS = ("x-vantor-clientregister-version", "x-vantor-localrelay-version")
CURRENT_VERSIONS = ("11.0.5.203", "11.0.5.203")


def make_handler(kind, script, log, lock, counts, versions=("", "")):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def date_time_string(self, timestamp=None):
            if timestamp is None:
                timestamp = time.time() + date_offset(script)
            return super().date_time_string(timestamp)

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
            shown = "tls" if kind == "http" and isinstance(self.connection, ssl.SSLSocket) else kind
            record = {"kind": shown, "path": self.path, "headers": dict(self.headers.items()),
                      "body": body.decode("latin-1"), "clientCert": peer, "client": self.client_address[0]}
            if isinstance(self.connection, ssl.SSLSocket):
                record["tlsVersion"] = self.connection.version()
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
                if "contentType" in r and self.headers.get("Content-Type", "") != r["contentType"]:
                    continue
                if "authorization" in r and self.headers.get("Authorization", "") != r["authorization"]:
                    continue
                if ("path" in r and r["path"] == self.path) or ("prefix" in r and self.path.startswith(r["prefix"])):
                    route = r
                    break
            if route is None:
                route = {"status": 404}
            if "closeRequests" in route or "stallRequests" in route:
                with lock:
                    key = route_key(route)
                    counts[key] = counts.get(key, 0) + 1
                    number = counts[key]
                if number in route.get("closeRequests", []):
                    route = dict(route, close=True)
                if number in route.get("stallRequests", []):
                    route = dict(route, stall=True)
            if "holdUntil" in route:
                # The request is logged; the answer waits for the test's word.
                end = time.monotonic() + float(route.get("holdSeconds", 120))
                while not os.path.exists(route["holdUntil"]) and time.monotonic() < end:
                    time.sleep(0.05)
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
            status = int(route.get("status", 200))
            headers = dict(route.get("headers", {}))
            if self.path.startswith(REGISTRATION_PATH):
                for name, value in zip(VERSION_HEADERS, versions):
                    if value and not any(n.lower() == name for n in headers):
                        headers[name] = value
            if "computerIds" in route:
                headers["x-vantor-zozureva-computerid"] = "%d,%s" % (
                    self.computer_id(route), route["computerIds"].get("rest", "1,52311"))
            if "upload" in route:
                os.makedirs(route["upload"], exist_ok=True)
                held = store_upload(route["upload"], self.path, body)
                headers["x-tvk-upload-result"] = "Success=%d,%d,%d" % (
                    held, int(route.get("uploadRate", 0)), int(route.get("uploadLimit", 0)))
            wanted = re.match(r"bytes=(\d+)-$", self.headers.get("Range", ""))
            if status == 200 and wanted and 0 < int(wanted.group(1)) < len(payload):
                start = int(wanted.group(1))
                headers["Content-Range"] = "bytes %d-%d/%d" % (start, len(payload) - 1, len(payload))
                payload = payload[start:]
                status = 206
            rate = int(route.get("bytesPerSecond", 0))
            if route.get("honourRateHeader") and self.headers.get("x-tvk-download-bytespersecond"):
                rate = int(self.headers["x-tvk-download-bytespersecond"])
            self.send_response(status)
            for name, value in headers.items():
                self.send_header(name, value)
            announced = int(route.get("contentLength", len(payload)))
            if route.get("noLength"):
                self.send_header("Connection", "close")
            else:
                self.send_header("Content-Length", str(announced))
            self.end_headers()
            if route.get("stall"):
                self.stall(payload[:int(route.get("stallAfter", 0))], float(route.get("stallSeconds", 300)))
                return
            seconds = 0.0
            try:
                if "trickle" in route:
                    for at in range(len(payload)):
                        self.wfile.write(payload[at:at + 1])
                        self.wfile.flush()
                        time.sleep(float(route["trickle"]))
                else:
                    seconds = send_paced(self.wfile, payload, rate)
                if route.get("noLength") or announced != len(payload):
                    # The body ends with the connection, before or after what was announced.
                    self.wfile.flush()
                    self.close_connection = True
                    self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                # The agent gave up on the body.
                self.close_connection = True
                return
            if rate:
                with lock:
                    with open(log, "a") as out:
                        out.write(json.dumps({"kind": "sent", "sentPath": self.path, "bytes": len(payload),
                                              "seconds": seconds}) + "\n")
            if "persistent" in route:
                self.hold(route["persistent"])

        def computer_id(self, route):
            named = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query).get("Body", ["0"])[0]
            if named.isdigit() and int(named) != 0:
                return int(named)
            with lock:
                key = route_key(route) + " new ids"
                counts[key] = counts.get(key, 0) + 1
                return int(route["computerIds"].get("first", 1)) + counts[key] - 1

        def hold(self, persistent):
            feed = persistent["feed"]
            sent = len(read_feed(feed))
            connection = self.connection
            self.close_connection = True
            try:
                if isinstance(connection, ssl.SSLSocket):
                    # The agent ends TLS once it has the answer; the stream goes on in the clear.
                    connection.settimeout(30)
                    connection.recv(1)
                    connection = socket.socket(fileno=connection.detach())
                connection.settimeout(0.1)
                while True:
                    lines = read_feed(feed)
                    if any(line == "close" for line in lines[sent:]):
                        break
                    for line in lines[sent:]:
                        connection.sendall(bytes.fromhex(line))
                    sent = len(lines)
                    try:
                        if connection.recv(4096) == b"":
                            break
                    except socket.timeout:
                        pass
            except OSError:
                pass
            finally:
                try:
                    connection.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass
                connection.close()
                with lock:
                    with open(log, "a") as out:
                        out.write(json.dumps({"kind": "persistent-closed", "path": self.path}) + "\n")

        def stall(self, head, limit):
            """Sends `head`, then waits for the client to close, or `limit` seconds."""
            self.close_connection = True
            begin = time.monotonic()
            try:
                self.wfile.write(head)
                self.wfile.flush()
                self.connection.settimeout(limit)
                while self.connection.recv(4096):
                    pass
            except OSError:
                pass
            with lock:
                with open(log, "a") as out:
                    out.write(json.dumps({"kind": "stalled", "stalledPath": self.path,
                                          "seconds": time.monotonic() - begin}) + "\n")

    return Handler


def date_offset(script):
    """The seconds the script's "dateOffset" moves the server's clock, 0 without one."""
    try:
        with open(script) as f:
            return float(json.load(f).get("dateOffset", 0))
    except (OSError, ValueError, AttributeError, TypeError):
        return 0


def read_feed(path):
    try:
        with open(path) as f:
            return [line.strip() for line in f if line.strip()]
    except OSError:
        return []


TLS_VERSIONS = {"1.2": ssl.TLSVersion.TLSv1_2, "1.3": ssl.TLSVersion.TLSv1_3}


def tls_maximum(script):
    """The highest TLS version the script's "tlsMaximum" allows, None when it names none."""
    try:
        with open(script) as f:
            return TLS_VERSIONS.get(json.load(f).get("tlsMaximum"))
    except (OSError, ValueError, AttributeError):
        return None


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    # Set: connections that open with a TLS handshake are served over TLS.
    tls_context = None
    # Set on the servers that take TLS: the script whose "tlsMaximum" caps each new handshake,
    # the context it caps, and the log that records a handshake the cap refused.
    capped_context = None
    script = None
    log = None
    lock = None

    def apply_tls_maximum(self):
        """Caps the context before a handshake; the handshakes under way keep their version."""
        if self.capped_context is None:
            return None
        maximum = tls_maximum(self.script)
        self.capped_context.maximum_version = maximum or ssl.TLSVersion.MAXIMUM_SUPPORTED
        return maximum

    def note_refused(self, maximum, error, client):
        if maximum is None:
            return
        with self.lock:
            with open(self.log, "a") as out:
                out.write(json.dumps({"kind": "tls-refused", "reason": str(error), "client": client}) + "\n")

    def get_request(self):
        maximum = self.apply_tls_maximum() if isinstance(self.socket, ssl.SSLSocket) else None
        try:
            return super().get_request()
        except ssl.SSLError as error:
            self.note_refused(maximum, error, None)
            raise

    def finish_request(self, request, client_address):
        if self.tls_context is not None:
            request.settimeout(30)
            try:
                first = request.recv(1, socket.MSG_PEEK)
            except OSError:
                first = b""
            request.settimeout(None)
            if first == b"\x16":
                maximum = self.apply_tls_maximum()
                try:
                    request = self.tls_context.wrap_socket(request, server_side=True)
                except ssl.SSLError as error:
                    self.note_refused(maximum, error, client_address[0])
                    return
                except OSError:
                    return
        super().finish_request(request, client_address)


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
    counts = {}
    folder = tempfile.mkdtemp(prefix="fake_relay")
    cert, key = make_certificate(folder)
    options = [a for a in sys.argv[3:] if a.startswith("--")]
    client_cas = [a for a in sys.argv[3:] if not a.startswith("--")]
    chain = next((a.split("=", 1)[1] for a in options if a.startswith("--server-chain=")), None)
    chain_key = next((a.split("=", 1)[1] for a in options if a.startswith("--server-key=")), None)
    address = next((a.split("=", 1)[1] for a in options if a.startswith("--address=")), "127.0.0.1")
    port = next((int(a.split("=", 1)[1]) for a in options if a.startswith("--port=")), 0)
    versions = next((tuple((a.split("=", 1)[1] + ",").split(",")[:2]) for a in options if a.startswith("--versions=")),
                    ("", ""))
    if versions[0] == "current":
        versions = CURRENT_VERSIONS
    try:
        plain = Server((address, port), make_handler("http", script, log, lock, counts, versions))
    except OSError as failure:
        shutil.rmtree(folder, ignore_errors=True)
        sys.exit("fake relay: cannot listen on %s:%d: %s" % (address, port, failure.strerror))
    secure = Server((address, 0), make_handler("tls", script, log, lock, counts, versions))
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
    if "--tls-on-http" in options:
        plain.tls_context = context
    for server in (plain, secure):
        server.capped_context, server.script, server.log, server.lock = context, script, log, lock
    clear = Server((address, 0), make_handler("clear", script, log, lock, counts, versions))
    for server in (plain, secure, clear):
        threading.Thread(target=server.serve_forever, daemon=True).start()
    ready = {"port": plain.server_address[1], "tls": secure.server_address[1], "clear": clear.server_address[1],
             "hung": hung_port(address), "cert": cert, "key": key}
    print(json.dumps(ready), flush=True)
    sys.stdin.read()
    shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
