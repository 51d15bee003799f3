#!/usr/bin/env python3
"""Times the count of the multiples of 7 among the integers 1 to 10000000, in one run: the
relevance text "number of integers in (1, 10000000) whose (it mod 7 = 0)" (our benchmark),
Python's generator over range() and jq's range with select; prints each time (best of
three) and each peer's time divided by ours.
Usage: inspectors/general/bench/run_progression_peers.py [build dir, default build/default]"""
import json
import os
import subprocess
import sys
import timeit

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "bin", "inspectors_general_progression_bench")
N = 10000000


def best(run):
    return min(timeit.repeat(run, number=1, repeat=3))


def python_count():
    assert sum(1 for i in range(1, N + 1) if i % 7 == 0) == N // 7


def jq_count():
    out = subprocess.run(["jq", "-n", f"[range(1; {N + 1}) | select(. % 7 == 0)] | length"], check=True,
                         capture_output=True, text=True).stdout
    assert int(out) == N // 7


peers = {"python generator": best(python_count), "jq range/select": best(jq_count)}
result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=3"], check=True,
                        capture_output=True, text=True)
ours = min(run["real_time"] for run in json.loads(result.stdout)["benchmarks"]
           if run.get("run_type") == "iteration") / 1e3
for name, seconds in list(peers.items()) + [("integers in whose", ours)]:
    print(f"{name:<20}{seconds * 1e3:10.1f} ms")
for name, seconds in peers.items():
    print(f"{name + ' / ours':<32}{seconds / ours:6.2f}")
