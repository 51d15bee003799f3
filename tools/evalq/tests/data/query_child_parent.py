#!/usr/bin/env python3
"""Drives evalq -qc byte by byte, as the agent would: python3 query_child_parent.py EVALQ CASE.
Prints "ok" when every exchange of CASE went as expected, or what differed. The cases that hold
for any child come from the protocol's own driver; the others send query requests."""
import os
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "../../../../query/tests/data"))
import child_worker_parent as protocol  # noqa: E402

ENDLESS = b"number of (integers in (1, 100000), integers in (1, 100000))"
TIME_UP = b"\r\nE: The query running time exceeded the allowed time.\r\n"


class QueryChild(protocol.Child):
    """The query tool ends with status 0 whatever ended the protocol: it reports nothing itself."""

    def __init__(self, program):
        super().__init__(program, "-qc")

    def expect_end(self, status):
        super().expect_end(0)


def request(query, work=10, sleep=0, interval=60, limit=0, blacklist=b""):
    return (struct.pack("<I", len(query)) + query + struct.pack("<IIII", work, sleep, interval, limit)
            + struct.pack("<I", len(blacklist)) + blacklist)


def answer(child):
    child.request(request(b"1 + 1"))
    child.response(b"\r\nA: 2\r\n")


def start_endless_query(child, seconds):
    """Sends a query that runs until it is stopped and lets it run for `seconds`."""
    child.start()
    payload = request(ENDLESS)
    child.send(b'<requestMsgChunk size="%d" last="true"/>' % len(payload))
    child.expect(b"<waitingForLastChunk/>")
    child.send(payload)
    time.sleep(seconds)


def write_mid_query(child):
    """Anything the parent writes during a query ends it; the message is read afterwards."""
    start_endless_query(child, 0.5)
    child.send(b"<fetchResponse/>")
    child.expect(b"<gotLastChunk/>")
    child.expect(b'<responseReady size="%d" last="true"/>' % len(TIME_UP))
    child.send(b"<sendResponseChunk/>")
    child.expect(TIME_UP)
    answer(child)
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


def closed_mid_query(child):
    """A parent that goes away during a query ends the query and the child."""
    start_endless_query(child, 0.3)
    child.process.stdin.close()
    child.expect(b"<gotLastChunk/>")
    child.expect_end(0)


def short_request(child):
    child.start()
    payload = request(b"1 + 1")[:-1]
    child.send(b'<requestMsgChunk size="%d" last="true"/>' % len(payload))
    child.expect(b"<waitingForLastChunk/>")
    child.send(payload)
    child.expect_error(b"RequestHandlerThrew", b"10NoMoreData")
    child.expect_end(0)


def chunked_request(child):
    """A request in pieces is evaluated once its last piece is in."""
    child.start()
    payload = request(b"(1; 2; 3)")
    for piece, last in ((payload[:3], False), (payload[3:10], False), (payload[10:], True)):
        child.send(b'<requestMsgChunk size="%d" last="%s"/>' % (len(piece), b"true" if last else b"false"))
        child.expect(b"<waitingForLastChunk/>" if last else b"<waitingForChunk/>")
        child.send(piece)
        child.expect(b"<gotLastChunk/>" if last else b"<gotChunk/>")
    child.response(b"\r\nA: 1\r\nA: 2\r\nA: 3\r\n")
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


CASES = {
    "write_mid_query": write_mid_query, "closed_mid_query": closed_mid_query,
    "short_request": short_request, "chunked_request": chunked_request,
}
for name in ("idle", "oversized_chunk", "missing_attribute", "bad_config", "bad_setting_name",
             "bad_setting_value", "missing_setting_value", "unexpected_message", "die_between_chunks"):
    CASES[name] = getattr(protocol, name)


def main():
    program, case = sys.argv[1:3]
    child = QueryChild(program)
    try:
        CASES[case](child)
        print("ok")
    except protocol.Failed as failure:
        print(failure)
        child.process.kill()
        child.process.wait()


main()
