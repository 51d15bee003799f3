#!/usr/bin/env python3
"""A relay stand-in for trying the agent by hand: the tests' fake relay on a fixed port of
127.0.0.1, answering registration and serving a small action site signed by the local
deployment. A development tool, not part of the agent.

  demo_relay.py serve <deployment folder> <agent root> <port> <request log>
      Builds the demo site, prints one line saying where the relay listens, and serves until its
      standard input closes.
  demo_relay.py summary <request log>
      Prints what the relay received: registrations, gathers, downloads and the reports decoded.

The site holds one analysis (item 30) whose questions show a few facts of this computer, one
action (item 31) in the action-script language that writes <agent root>/demo/hello.txt and is
relevant until it has, and one action (item 32) that downloads demo.txt with its size and hashes
and copies it to <agent root>/demo/downloaded.txt."""

import hashlib
import json
import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile

ANALYSIS_ID = 30
WRITE_ACTION_ID = 31
DOWNLOAD_ACTION_ID = 32

QUESTIONS = [
    ("Operating system", "name of operating system"),
    ("Computer name", "computer name"),
    ("Agent version", "version of client as string"),
    ("Computer id", "computer id"),
    ("Processors", "number of processors"),
]

CLIENT_EXTENSIONS = "basicConstraints=CA:false\nkeyUsage=critical,digitalSignature,keyEncipherment\n"

DOWNLOAD_BODY = b"Downloaded by the demo action, checked against its size and hashes.\n"


def sign(deployment, text):
    """The text as S/MIME signed by the deployment's action-site signer."""
    result = subprocess.run(
        ["openssl", "smime", "-sign", "-signer", os.path.join(deployment, "action-signer.pem"),
         "-inkey", os.path.join(deployment, "action-signer.key"), "-md", "sha256",
         "-certfile", os.path.join(deployment, "registrar-sha384.pem")],
        input=text.encode("latin-1"), check=True, capture_output=True)
    return result.stdout.decode("latin-1")


def action_message(deployment, item, subject, relevance, script):
    boundary = "rel%d" % item
    return ("Content-Type: multipart/related; type=\"application/x-vantor-zozureva-action\"; boundary=%s\r\n"
            "x-tarnel-id: %d\r\nx-relevant-when: %s\r\nSubject: %s\r\n"
            "x-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n"
            "--%s\r\nContent-Type: text/plain\r\nSubject: %s\r\n\r\n%s\r\n"
            "--%s\r\nContent-Type: application/x-vantor-zozureva-action\r\n\r\n%s\r\n--%s--\r\n"
            % (boundary, item, relevance, subject, boundary, subject, subject, boundary,
               sign(deployment, "Content-Type: application/x-Tarnel-Windows-Shell\r\n\r\n" + script + "\r\n"),
               boundary))


def analysis_message():
    text = ("Content-Type: application/x-vantor-zozureva-analysis\r\nx-tarnel-id: %d\r\nx-relevant-when: true\r\n"
            "Subject: Facts of this computer\r\n\r\n" % ANALYSIS_ID)
    for number, (_, relevance) in enumerate(QUESTIONS, 1):
        text += "q%d: %s\r\n" % (number, relevance)
    return text


def site_content(deployment, root, base):
    demo = os.path.join(root, "demo")
    hello = os.path.join(demo, "hello.txt")
    copied = os.path.join(demo, "downloaded.txt")
    write = action_message(
        deployment, WRITE_ACTION_ID, "Write a greeting", 'not exists file "%s"' % hello,
        'folder create "%s"\r\nappendfile Hello from the demo action site.\r\ncopy __appendfile "%s"' % (demo, hello))
    download = action_message(
        deployment, DOWNLOAD_ACTION_ID, "Download a checked file", 'not exists file "%s"' % copied,
        'folder create "%s"\r\nprefetch demo.txt sha1:%s size:%d %s/files/demo.txt sha256:%s\r\n'
        'copy __Download/demo.txt "%s"' % (demo, hashlib.sha1(DOWNLOAD_BODY).hexdigest(), len(DOWNLOAD_BODY), base,
                                           hashlib.sha256(DOWNLOAD_BODY).hexdigest(), copied))
    parts = [analysis_message(), write, download]
    return "Content-Type: multipart/digest; boundary=b\r\n\r\n" + "".join("--b\r\n" + p for p in parts) + "--b--\r\n"


def file_list(base, name, content):
    return ("Content-Type: multipart/x-directory2; boundary=\"ent\"\r\nVersion: 1\r\n\r\n--ent\r\n\r\n"
            "url: %s/files/%s\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: %s\r\n"
            "size: %d\r\nsha1: %s\r\n\r\n--ent--\r\n"
            % (base, name, name, len(content), hashlib.sha1(content.encode("latin-1")).hexdigest()))


def route(prefix, body, headers=None):
    return {"prefix": prefix, "status": 200, "headers": headers or {}, "body": body}


def relay_script(deployment, root, port):
    base = "http://127.0.0.1:%d" % port
    content = site_content(deployment, root, base)
    download = DOWNLOAD_BODY.decode("latin-1")
    return {"routes": [
        # An agent keeps the id it has; a new one (a fresh root) gets an id no earlier demo gave.
        dict(route("/cgi-bin/qxmastrel/clientregister.exe", ""),
             computerIds={"first": random.SystemRandom().randrange(1000000, 100000000), "rest": "1,%d" % port}),
        route("/cgi-bin/gather.exe/vuzazuvede", sign(deployment, file_list(base, "actions.qvf", content))),
        route("/files/actions.qvf", content),
        route("/DownloadRequest", "1\naid=%d,index=1,sha1=null,state=Available\n" % DOWNLOAD_ACTION_ID),
        route("/qxmirror/downloads/%d/" % DOWNLOAD_ACTION_ID, download),
        route("/files/demo.txt", download),
        route("/cgi-bin/post.exe", "", {"x-vantor-zozureva-status": "1"}),
        # An agent that asks for a client certificate gets one of the deployment's client
        # certificate authority, the issuer the relay's own TLS certificate comes from.
        {"prefix": "/key-exchange", "status": 200, "headers": {"x-vantor-zozureva-status": "1"},
         "issue": {"ca": os.path.join(deployment, "client-ca.pem"), "key": os.path.join(deployment, "client-ca.key"),
                   "digest": "sha384", "ext": CLIENT_EXTENSIONS}},
    ]}


def port_taken(port):
    """Whether something listens on 127.0.0.1:port already, asked as the relay will bind it."""
    probe = socket.socket()
    probe.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        probe.bind(("127.0.0.1", port))
        return False
    except OSError:
        return True
    finally:
        probe.close()


PORT_TAKEN = ("The demo's relay stand-in needs 127.0.0.1:%d, which something else holds (another `make agent`?).\n"
              "Run one demo per machine, or this one in a network namespace of its own.")


def serve(deployment, root, port, log):
    if port_taken(port):
        sys.exit(PORT_TAKEN % port)
    folder = tempfile.mkdtemp(prefix="demo_relay")
    script = os.path.join(folder, "routes.json")
    with open(script, "w") as out:
        json.dump(relay_script(deployment, root, port), out)
    open(log, "w").close()
    # Versions of a relay that holds downloads for actions (7.2 and later) and asks for no client
    # key exchange (8.5.595 and later): the demo agent enrols only when told to.
    # Its one port takes TLS too, presenting the deployment's relay certificate with the client
    # certificate authority in its chain, and accepting client certificates of that authority.
    relay = subprocess.Popen([sys.executable, os.path.join(os.path.dirname(__file__), "fake_relay.py"), script, log,
                              os.path.join(deployment, "client-ca.pem"), "--tls-on-http",
                              "--server-chain=" + os.path.join(deployment, "relay-chain.pem"),
                              "--server-key=" + os.path.join(deployment, "relay-tls.key"),
                              "--port=%d" % port, "--versions=8.2.0.0,8.2.0.0"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    ready = relay.stdout.readline()
    if not ready:
        relay.wait()
        shutil.rmtree(folder, ignore_errors=True)
        # The relay has said why.
        sys.exit("The demo's relay stand-in did not start.")
    print("Relay stand-in on 127.0.0.1:%d serving the demo action site (analysis %d, actions %d and %d)"
          % (port, ANALYSIS_ID, WRITE_ACTION_ID, DOWNLOAD_ACTION_ID), flush=True)
    # Served until the script stops it: a background job of a shell ignores Ctrl-C, so SIGTERM it is.
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGTERM})
    signal.sigwait({signal.SIGTERM})
    relay.stdin.close()
    relay.wait()
    shutil.rmtree(folder, ignore_errors=True)


def report_sections(body):
    """The report's sections as (fields, body lines), in order."""
    sections = []
    for chunk in body.split("===")[1:]:
        head, _, rest = chunk.partition("\r\n\r\n")
        fields = dict(line.split(": ", 1) for line in head.split("\r\n") if ": " in line)
        sections.append((fields, [line for line in rest.split("\r\n") if line]))
    return sections


def describe_report(number, record):
    header = dict(re.findall(r"^(ReportSequenceRange(?:Start|End)): (\d+)", record["body"], re.M))
    lines = ["report %d (sequence %s to %s):" % (number, header.get("ReportSequenceRangeStart", "?"),
                                                header.get("ReportSequenceRangeEnd", "?"))]
    for fields, body in report_sections(record["body"]):
        if fields.get("SiteSubType") == "ActionResults":
            # Action states ("31: :id=31:…:s=Fixed:…:relevant=False:") share the section with the
            # old-style questions' answers ("1: SunOS 5.10").
            for line in body:
                state = re.match(r"(\d+): :.*:s=([^:]*):", line)
                if state:
                    relevant = re.search(r":relevant=(True|False):", line)
                    text = state.group(2)
                    if relevant:
                        text += ", " + ("relevant" if relevant.group(1) == "True" else "not relevant")
                    lines.append("  action %-9s %s" % (state.group(1), text))
                else:
                    lines.extend(describe_answer(line))
        elif fields.get("SiteType") == "Tarnel":
            marks = {"+": "relevant (changed)", "-": "not relevant (changed)", "=": "relevant", "!": "not relevant"}
            for line in body:
                if line[:1] in marks:
                    lines.append("  item %s %s" % (line[1:], marks[line[0]]))
        elif fields.get("TarnelContext") == str(ANALYSIS_ID) or fields.get("SiteType") == "Questions":
            for line in body:
                lines.extend(describe_answer(line))
    return lines


def describe_answer(line):
    """A question's answer line ("3: 11.0.5.203", "4e: No inspector context.") as the question's name and value."""
    match = re.match(r"(\d+)([a-z]*): (.*)", line)
    if not match or not 1 <= int(match.group(1)) <= len(QUESTIONS) or "i" in match.group(2):
        return []
    value = ("error: " if "e" in match.group(2) else "") + match.group(3)
    if not value and match.group(2) == "m":
        return []
    return ["  %-16s %s" % (QUESTIONS[int(match.group(1)) - 1][0], value)]


def summary(log):
    records = []
    with open(log) as f:
        for line in f:
            try:
                records.append(json.loads(line))
            except ValueError:
                pass
    paths = [r.get("path", "") for r in records]
    # The agent's command polls go to the registration address too; they are no registration.
    registrations = sum(1 for p in paths if p.startswith("/cgi-bin/qxmastrel/clientregister.exe")
                        and "RequestType=FetchCommands" not in p)
    gathers = sum(1 for p in paths if p.startswith("/cgi-bin/gather.exe"))
    downloads = sum(1 for p in paths if p.startswith("/qxmirror/downloads/") or p == "/files/demo.txt")
    reports = [r for r in records if r.get("path", "").startswith("/cgi-bin/post.exe")]
    def count(n, word):
        return "%d %s%s" % (n, word, "" if n == 1 else "s")
    print("The relay stand-in received %s, %s, %s and %s."
          % (count(registrations, "registration"), count(gathers, "gather"), count(downloads, "download"),
             count(len(reports), "report")))
    for number, record in enumerate(reports, 1):
        for line in describe_report(number, record):
            print(line)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "serve":
        serve(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif len(sys.argv) == 3 and sys.argv[1] == "summary":
        summary(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
