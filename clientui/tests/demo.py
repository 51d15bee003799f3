#!/usr/bin/env python3
"""The client's windows, shown once: runs TVKClientUI on two pipes as the agent would, on
$DISPLAY or on an Xvfb with openbox started for it, sends a fixture (three action requests, one
with a confirmation, one with a preview, one forced with a deadline; a running-action message;
a completion notice), saves a screenshot after each step into the folder given (default
build/clientui-demo), clicks through a take-all with its confirmation and prints every frame
the client sends."""
import email.utils
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import agent_peer  # noqa: E402


def frame(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def document(body):
    return '<?xml version="1.0" encoding="UTF-8"?><ClientToUI>%s</ClientToUI>' % body


def run(environment, *command):
    return subprocess.run(command, env=environment, capture_output=True, text=True).stdout


def main():
    client = sys.argv[1]
    folder = sys.argv[2] if len(sys.argv) > 2 else "build/clientui-demo"
    os.makedirs(folder, exist_ok=True)
    environment = dict(os.environ)
    helpers = []
    if not environment.get("DISPLAY"):
        server, environment["DISPLAY"] = agent_peer.start_xvfb()
        helpers.append(server)
        helpers.append(subprocess.Popen(["openbox", "--sm-disable"], env=environment,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1)
    base = tempfile.mkdtemp(prefix="tvk_clientui_demo_")
    child = subprocess.Popen([client], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment)

    def reader():
        while True:
            prefix = agent_peer.read_exact(child.stdout, 4)
            if prefix is None:
                return
            (length,) = struct.unpack(">I", prefix)
            payload = (agent_peer.read_exact(child.stdout, length) or b"").decode("utf-8", "replace")
            print("sent:", " ".join(payload.split()))
            sys.stdout.flush()

    threading.Thread(target=reader, daemon=True).start()
    deadline = email.utils.formatdate(time.time() + 3 * 3600, localtime=True)
    forced = email.utils.formatdate(time.time() + 86400, localtime=True)
    child.stdin.write(frame(agent_peer.INIT % base))
    child.stdin.write(frame(document(
        "<ActionRequest><ID>101</ID><Title>Upgrade the office suite</Title>"
        "<ShortDescription>The new release of the office suite.</ShortDescription>"
        "<PreActionMessage>Please close every document before the upgrade.</PreActionMessage>"
        "<Cancellable>true</Cancellable></ActionRequest>"
        "<ActionRequest><ID>102</ID><Title>Clean the temporary folder</Title>"
        "<ShortDescription>Removes old files.</ShortDescription><Preview>delete /tmp/old</Preview>"
        "<Deadline>%s</Deadline></ActionRequest>"
        "<ActionRequest><ID>103</ID><Title>Restart for the kernel update</Title><ForceRun>true</ForceRun>"
        "<Restart>true</Restart><Deadline>%s</Deadline><ShortDescription>A restart follows.</ShortDescription>"
        "</ActionRequest>" % (deadline, forced))))
    child.stdin.flush()

    def shot(name):
        time.sleep(1.5)
        path = os.path.join(folder, name + ".png")
        subprocess.run("xwd -root -silent | convert xwd:- png:'%s'" % path, shell=True, env=environment)
        print("screenshot", path)

    def window(name):
        for _ in range(300):
            found = run(environment, "xdotool", "search", "--name", name).split()
            if found:
                return found[0]
            time.sleep(0.1)
        return None

    def click(win, x, y):
        run(environment, "xdotool", "mousemove", "--window", win, str(x), str(y), "click", "1")

    # The first window maps only once the client has read the requests; on a loaded machine
    # that takes longer than a fixed pause.
    requests = window("Vantor Action Requests")
    shot("1-action-requests")
    if requests:
        click(requests, 60, 245)  # Take All Actions
        shot("2-confirmation")
        confirmation = window("Confirmation Required")
        if confirmation:
            geometry = run(environment, "xdotool", "getwindowgeometry", confirmation)
            width, height = [int(v) for v in geometry.split("Geometry: ")[1].split()[0].split("x")]
            click(confirmation, width - 75, height - 12)  # OK, left of Cancel
            shot("3-taken")
    child.stdin.write(frame(document(
        "<MessageRequest><ID>7</ID><Title>Installing</Title><Message>The upgrade is running.</Message>"
        "</MessageRequest>")))
    child.stdin.write(frame(document(
        "<MessageRequest><ID>8</ID><Title>Upgrade the office suite</Title>"
        "<IsCompletionMessage>true</IsCompletionMessage></MessageRequest>")))
    child.stdin.flush()
    shot("4-messages")
    child.stdin.close()
    status = child.wait(timeout=30)
    print("exit", status)
    for helper in reversed(helpers):
        helper.terminate()
        helper.wait()
    subprocess.run(["rm", "-rf", base])
    return 0


if __name__ == "__main__":
    sys.exit(main())
