#!/usr/bin/env python3
"""The agent's side of the client's pipes, for tests and by hand.

Starts the client with a pipe on its standard input and one on its standard output, sends
the frames given (hex of raw bytes with --raw), closes its end after the
first frames it reads (--frames), prints every frame as a line "frame <length> <payload>"
up to end of file and reports the exit status and time.
"""
import argparse
import os
import struct
import subprocess
import sys
import time


def read_exact(stream, count):
    data = b""
    while len(data) < count:
        piece = stream.read(count - len(data))
        if not piece:
            return None
        data += piece
    return data


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("client")
    parser.add_argument("--send", action="append", default=[], help="a message text sent as one frame")
    parser.add_argument("--raw", help="hex bytes written as they are")
    parser.add_argument("--frames", type=int, default=1, help="frames to read before closing")
    args = parser.parse_args()

    started = time.monotonic()
    child = subprocess.Popen([args.client], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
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
            # The agent goes away; whatever the client still writes is printed up to its end.
            child.stdin.close()
            closed = True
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
    status = child.wait(timeout=30)
    print("exit %d after %.1f s" % (status, time.monotonic() - started))
    return 0


if __name__ == "__main__":
    sys.exit(main())
