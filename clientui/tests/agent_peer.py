#!/usr/bin/env python3
"""The agent's side of the client's pipes, for tests and by hand.

Starts the client with a pipe on its standard input and one on its standard output, sends
the frames given (hex of raw bytes with --raw; --init sends an InitializationInfo for a base
folder of its own first), closes its end after the first frames it reads (--frames), prints
every frame as a line "frame <length> <payload>" up to end of file and reports the exit
status, the time from the start and the time from closing its end. With --init and no $DISPLAY it starts an Xvfb for the client; --hold keeps
its end open that many seconds after the frames (so the windows can be looked at).
"""
import argparse
import email.utils
import os
import struct
import subprocess
import sys
import tempfile
import time


def read_exact(stream, count):
    data = b""
    while len(data) < count:
        piece = stream.read(count - len(data))
        if not piece:
            return None
        data += piece
    return data


INIT = """<?xml version="1.0" encoding="UTF-8"?>
<ClientToUI><InitializationInfo><BaseDirectory>%s</BaseDirectory>
<InitialUISettings><RemindInterval>PT5M</RemindInterval><AllowSnooze>true</AllowSnooze>
<UseLocale>true</UseLocale></InitialUISettings></InitializationInfo></ClientToUI>"""


REQUESTS = """<?xml version="1.0" encoding="UTF-8"?>
<ClientToUI><ActionRequest><ID>41</ID><Title>Install the quarterly patches</Title>
<ShortDescription>Patches for the office suite.</ShortDescription>
<Deadline>%s</Deadline><Cancellable>true</Cancellable><Preview>copy a b</Preview></ActionRequest>
<ActionRequest><ID>42</ID><Title>Restart after the kernel update</Title><ForceRun>true</ForceRun>
<Restart>true</Restart><Deadline>%s</Deadline><ShortDescription>A restart follows.</ShortDescription></ActionRequest>
<ActionRequest><ID>43</ID><Title></Title><ShortDescription>No title.</ShortDescription></ActionRequest>
</ClientToUI>""" % (email.utils.formatdate(time.time() + 7200, localtime=True),
                    email.utils.formatdate(time.time() + 86400, localtime=True))


def start_xvfb():
    """An Xvfb on a display it picks itself; (process, display name)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                               "-screen", "0", "1024x768x24"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        piece = os.read(read_end, 16)
        if not piece:
            raise SystemExit("Xvfb did not start")
        number += piece
    os.close(read_end)
    return server, ":" + number.decode().strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("--send", action="append", default=[], help="a message text sent as one frame")
    parser.add_argument("--raw", help="hex bytes written as they are")
    parser.add_argument("--frames", type=int, default=1, help="frames to read before closing")
    parser.add_argument("--init", action="store_true", help="send an InitializationInfo first")
    parser.add_argument("--requests", action="store_true",
                        help="after --init, three action requests: one with a deadline, one forced, one without a title")
    parser.add_argument("--hold", type=float, default=0, help="seconds to keep the pipe open after the frames")
    args = parser.parse_args()

    server = None
    environment = dict(os.environ)
    base = None
    if args.init:
        base = tempfile.mkdtemp(prefix="tvk_clientui_")
        args.send.insert(0, INIT % base)
        if args.requests:
            args.send.insert(1, REQUESTS)
        if not environment.get("DISPLAY"):
            server, environment["DISPLAY"] = start_xvfb()
            print("display %s" % environment["DISPLAY"])
    started = time.monotonic()
    child = subprocess.Popen([args.client], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=environment)
    for text in args.send:
        data = text.encode()
        child.stdin.write(struct.pack(">I", len(data)) + data)
    if args.raw:
        child.stdin.write(bytes.fromhex(args.raw))
    child.stdin.flush()
    count = 0
    closed = False
    while True:
        if count >= args.frames and not closed:
            time.sleep(args.hold)
            # The agent goes away; whatever the client still writes is printed up to its end.
            child.stdin.close()
            closed = True
            closed_at = time.monotonic()
        prefix = read_exact(child.stdout, 4)
        if prefix is None:
            print("eof")
            break
        (length,) = struct.unpack(">I", prefix)
        payload = read_exact(child.stdout, length) or b""
        print("frame %d %s" % (length, payload.decode("utf-8", "replace").replace("\n", "\\n")))
        sys.stdout.flush()
        count += 1
    if not closed:
        child.stdin.close()
        closed_at = time.monotonic()
    status = child.wait(timeout=30)
    ended = time.monotonic()
    print("exit %d after %.1f s, %.2f s after the pipe closed" % (status, ended - started, ended - closed_at))
    if server:
        server.terminate()
        server.wait()
    if base:
        subprocess.run(["rm", "-rf", base])
    return 0


if __name__ == "__main__":
    sys.exit(main())
