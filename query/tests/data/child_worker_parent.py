#!/usr/bin/env python3
"""Drives a child worker byte by byte, as the agent would: python3 child_worker_parent.py
CHILD SWITCH CASE. Prints "ok" when every exchange of CASE went as expected, or what differed.
Other drivers import Child and the cases that hold for any request handler."""
import os
import re
import select
import subprocess
import sys
import time

LIMIT = 30.0  # seconds: generous, so that a loaded machine cannot fail a case


class Failed(Exception):
    pass


class Child:
    def __init__(self, program, switch):
        self.process = subprocess.Popen([program, switch], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, bufsize=0)
        self.out = self.process.stdout

    def send(self, data):
        self.process.stdin.write(data)

    def read(self, count, limit=LIMIT):
        data = b""
        deadline = time.monotonic() + limit
        while len(data) < count:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.out], [], [], left)[0]:
                raise Failed("timed out after %r" % data)
            piece = os.read(self.out.fileno(), count - len(data))
            if not piece:
                break
            data += piece
        return data

    def expect(self, wanted):
        got = self.read(len(wanted))
        if got != wanted:
            raise Failed("expected %r, got %r" % (wanted, got))

    def expect_end(self, status):
        rest = self.read(1)
        if rest:
            raise Failed("expected the end, got %r" % rest)
        code = self.process.wait(LIMIT)
        if code != status:
            raise Failed("exit status %d, expected %d" % (code, status))

    def expect_error(self, kind, debug_info):
        data = b""
        while not data.endswith(b"/>"):
            piece = self.read(1)
            if not piece:
                raise Failed("ended inside %r" % data)
            data += piece
        pattern = (b'<error type="' + kind + b'" file="c/ChildWorkerWorker" line="[0-9]+" '
                   b'debugInfo="' + re.escape(debug_info) + b'"/>')
        if not re.fullmatch(pattern, data):
            raise Failed("unexpected error message %r" % data)

    def start(self, was_idle=b"false", idle_timeout=b"0"):
        self.expect(b"<initSuccess/>")
        self.send(b'<config wasIdle="' + was_idle + b'" idleTimeout="' + idle_timeout + b'"/>')
        self.expect(b"<gotConfig/>")

    def request(self, payload):
        self.send(b'<requestMsgChunk size="%d" last="true"/>' % len(payload))
        self.expect(b"<waitingForLastChunk/>")
        self.send(payload)
        self.expect(b"<gotLastChunk/>")

    def response(self, payload):
        self.send(b"<fetchResponse/>")
        self.expect(b'<responseReady size="%d" last="true"/>' % len(payload))
        self.send(b"<sendResponseChunk/>")
        self.expect(payload)


def exchange(child):
    child.start()
    child.send(b'<requestMsgChunk size="3" last="false"/>')
    child.expect(b"<waitingForChunk/>")
    child.send(b"abc")
    child.expect(b"<gotChunk/>")
    child.request(b"defg")
    child.response(b"abcdefg")
    child.send(b'<set value="5000" name="idleTimeout"/>')
    child.expect(b"<setOK/>")
    child.request(b"status")
    child.response(b"wasIdle=false idleTimeout=5000")
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


def large(child):
    child.start()
    request = bytes(range(256)) * 400  # 102400 bytes: two full chunks and a part
    for offset in (0, 65536):
        piece = request[offset:offset + 65536]
        last = offset + 65536 >= len(request)
        child.send(b'<requestMsgChunk size="%d" last="%s"/>' %
                   (len(piece), b"true" if last else b"false"))
        child.expect(b"<waitingForLastChunk/>" if last else b"<waitingForChunk/>")
        child.send(piece)
        child.expect(b"<gotLastChunk/>" if last else b"<gotChunk/>")
    child.send(b"<fetchResponse/>")
    child.expect(b'<responseReady size="65536" last="false"/>')
    child.send(b"<sendResponseChunk/>")
    child.expect(request[:65536])
    child.send(b"<fetchResponse/>")
    child.expect(b'<responseReady size="36864" last="true"/>')
    child.send(b"<sendResponseChunk/>")
    child.expect(request[65536:])
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


def idle(child):
    child.start(idle_timeout=b"200")
    child.expect(b"<bye/>")
    child.expect_end(0)


def was_idle(child):
    # The first wait has no limit: the child is there for a message that is on its way.
    child.start(was_idle=b"true", idle_timeout=b"100")
    time.sleep(0.5)
    child.request(b"status")
    # The limit does not apply while a response is due.
    time.sleep(0.5)
    child.response(b"wasIdle=true idleTimeout=100")
    child.expect(b"<bye/>")
    child.expect_end(0)


def bad_config(child):
    child.expect(b"<initSuccess/>")
    child.send(b'<config wasIdle="TRUE" idleTimeout="0"/>')
    child.expect_error(b"ProtocolError", b"TRUE")
    child.expect_end(1)


def refused(sent, kind, debug_info):
    """A case in which the child answers `sent` with an "error" message and ends."""
    def case(child):
        child.start()
        child.send(sent)
        child.expect_error(kind, debug_info)
        child.expect_end(1)
    return case


oversized_chunk = refused(b'<requestMsgChunk size="65537" last="true"/>', b"ProtocolError",
                          b"65537")
missing_attribute = refused(b'<requestMsgChunk last="true"/>', b"ProtocolError",
                            b"gotSize: false gotLast: true")
bad_setting_name = refused(b'<set name="colour" value="5"/>', b"BadChildSettingName", b"colour")
bad_setting_value = refused(b'<set name="idleTimeout" value="+5"/>', b"BadChildSettingValue",
                            b"+5")
missing_setting_value = refused(b'<set name="idleTimeout"/>', b"ProtocolError",
                                b"gotName: true gotValue: false")


def handler_throws(child):
    child.start()
    child.send(b'<requestMsgChunk size="5" last="true"/>')
    child.expect(b"<waitingForLastChunk/>")
    child.send(b"throw")
    child.expect_error(b"RequestHandlerThrew", b"scripted failure")
    child.expect_end(1)


def handler_error_too_long(child):
    child.start()
    child.send(b'<requestMsgChunk size="10" last="true"/>')
    child.expect(b"<waitingForLastChunk/>")
    child.send(b"throw-long")
    child.expect_end(1)


def unexpected_message(child):
    child.start()
    child.send(b"<fetchResponse/>")
    child.expect_end(1)


def die_between_chunks(child):
    child.start()
    child.send(b'<requestMsgChunk size="1" last="false"/>')
    child.expect(b"<waitingForChunk/>")
    child.send(b"a")
    child.expect(b"<gotChunk/>")
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


def empty_response(child):
    child.start()
    child.request(b"empty")
    child.send(b"<fetchResponse/>")
    child.expect(b'<responseReady size="0" last="true"/>')
    child.request(b"x")
    child.response(b"x")
    child.send(b"<die/>")
    child.expect(b"<bye/>")
    child.expect_end(0)


CASES = {
    "exchange": exchange, "large": large, "idle": idle, "was_idle": was_idle,
    "oversized_chunk": oversized_chunk, "missing_attribute": missing_attribute,
    "bad_config": bad_config, "bad_setting_name": bad_setting_name,
    "bad_setting_value": bad_setting_value, "missing_setting_value": missing_setting_value,
    "handler_throws": handler_throws, "handler_error_too_long": handler_error_too_long,
    "unexpected_message": unexpected_message, "die_between_chunks": die_between_chunks,
    "empty_response": empty_response,
}


def main():
    program, switch, case = sys.argv[1:4]
    child = Child(program, switch)
    try:
        CASES[case](child)
        print("ok")
    except Failed as failure:
        print(failure)
        child.process.kill()
        child.process.wait()


if __name__ == "__main__":
    main()
