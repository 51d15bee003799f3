#!/usr/bin/env python3
"""A child worker that speaks the protocol until the point its CASE breaks it:
python3 malformed_child.py CASE. Then it waits for its input to end, so that what the parent
sees is the broken frame and not the end of the pipe."""
import sys

CASE = sys.argv[1]
IN = sys.stdin.buffer
OUT = sys.stdout.buffer


def send(data):
    OUT.write(data)
    OUT.flush()


def message():
    data = b""
    while not data.endswith(b"/>"):
        byte = IN.read(1)
        if not byte:
            sys.exit(0)
        data += byte
    return data


def linger():
    while IN.read(1):
        pass
    sys.exit(0)


def size_of(announcement):
    return int(announcement.split(b'size="')[1].split(b'"')[0])


if CASE == "unclosed":
    send(b"<initSuccess>")
    linger()
if CASE == "too-long":
    send(b'<initSuccess a="' + b"x" * (257 - 19) + b'"/>')
    linger()
if CASE == "exact-limit":
    send(b'<initSuccess a="' + b"x" * (256 - 19) + b'"/>')
else:
    send(b"<initSuccess/>")
message()  # config
send(b"<gotConfig/>")
announcement = message()
if CASE == "unknown-error":
    send(b'<error type="weird" file="f" line="7" debugInfo="d"/>')
    linger()
send(b"<waitingForLastChunk/>")
IN.read(size_of(announcement))
send(b"<gotLastChunk/>")
message()  # fetchResponse
header = {
    "gt-in-value": b'<responseReady size="1>" last="true"/>',
    "plus-five": b'<responseReady size="+5" last="true"/>',
    "empty-nonterminal": b'<responseReady size="0" last="false"/>',
    "oversized": b'<responseReady size="65537" last="true"/>',
    "short-payload": b'<responseReady size="10" last="true"/>',
}.get(CASE, b'<responseReady last="true" size="3"/>')
send(header)
if CASE in ("gt-in-value", "plus-five", "empty-nonterminal", "oversized"):
    linger()
message()  # sendResponseChunk
if CASE == "short-payload":
    send(b"abc")
    sys.exit(0)
send(b"abc")
if message() == b"<die/>":
    send(b"<bey/>" if CASE == "wrong-bye" else b"<bye/>")
    linger()
