#!/usr/bin/env python3
"""An idle TVKClientUI's wake-ups: voluntary context switches per second of each of its threads.

Starts the client under an Xvfb of its own on the two pipes the agent would hand it, sends the
initialisation, waits for the client's first frame and a settling pause, then reads
/proc/PID/task/*/status twice, the given window apart (5 s unless given). Each thread's rate is
printed beside the writer's budget of 10 a second (one rest of 100 ms after each look at the
outgoing queue), with the ratio to it.

Usage: clientui/bench/idle_wakeups.py [client] [seconds]
  client defaults to build/default/bin/TVKClientUI beside this source tree.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests"))
import agent_peer  # noqa: E402  (the test peer's Xvfb start and initialisation document)

WRITER_BUDGET = 10.0  # wake-ups a second of a writer resting 100 ms between looks


def switches(pid):
    """{tid: (thread name, voluntary context switches)} of the process's threads now."""
    counts = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        fields = {}
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as status:
                for line in status:
                    key, _, value = line.partition(":")
                    fields[key] = value.strip()
        except FileNotFoundError:
            continue  # the thread ended meanwhile
        counts[int(tid)] = (fields.get("Name", "?"), int(fields["voluntary_ctxt_switches"]))
    return counts


def main():
    client = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "..", "build", "default", "bin", "TVKClientUI")
    window = float(sys.argv[2]) if len(sys.argv) > 2 else 5.0
    if not os.access(client, os.X_OK):
        raise SystemExit("no client program at %s (build the TVKClientUI target)" % client)
    server, display = agent_peer.start_xvfb()
    base = tempfile.mkdtemp(prefix="tvk_idle_")
    child = subprocess.Popen([client], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             env=dict(os.environ, DISPLAY=display))
    try:
        document = (agent_peer.INIT % base).encode()
        child.stdin.write(struct.pack(">I", len(document)) + document)
        child.stdin.flush()
        prefix = agent_peer.read_exact(child.stdout, 4)
        if prefix is None:
            raise SystemExit("the client ended before it wrote a frame")
        agent_peer.read_exact(child.stdout, struct.unpack(">I", prefix)[0])
        time.sleep(2)  # past the start-up: the windows are made, the timer runs
        before = switches(child.pid)
        started = time.monotonic()
        time.sleep(window)
        after = switches(child.pid)
        elapsed = time.monotonic() - started
        if child.poll() is not None:
            raise SystemExit("the client ended during the window (status %d)" % child.returncode)
        if len(after) < 3:
            raise SystemExit("expected the X, reader and writer threads, found %d" % len(after))
        print("idle TVKClientUI, %.1f s window, voluntary context switches per second per thread" % elapsed)
        print("%8s  %-16s %10s  %s" % ("tid", "name", "per second", "ratio to the writer's 10/s"))
        total = 0.0
        for tid in sorted(after):
            name, count = after[tid]
            rate = (count - before.get(tid, (name, 0))[1]) / elapsed
            total += rate
            print("%8d  %-16s %10.1f  %.2f" % (tid, name, rate, rate / WRITER_BUDGET))
        print("%8s  %-16s %10.1f  %.2f" % ("all", "", total, total / WRITER_BUDGET))
    finally:
        child.stdin.close()
        try:
            child.wait(timeout=15)
        except subprocess.TimeoutExpired:
            child.kill()
            child.wait()
        server.terminate()
        server.wait()
        subprocess.run(["rm", "-rf", base])
    return 0


if __name__ == "__main__":
    sys.exit(main())
