#!/usr/bin/env python3
"""Times "json of" a 20 MiB string against Python's json.loads and jq on the very same
document, in one run, and the parse of the same document from its file (as "json of file"
reads it) against Python's json.load of the open file; prints each rate in MB/s (10^6 bytes
of input per second) and our ratio to each. jq's figure is `jq empty` (parse, build, drop);
Python's runs with its garbage collector off, as timeit runs it, which is its faster case.
Every side is timed in CPU seconds and the sides take turns, five rounds, the best round of
each counting, so that a busy machine weighs on all alike.
Usage: inspectors/general/bench/run_peers.py [build dir, default build/default]"""
import gc
import json
import os
import resource
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "bin", "inspectors_general_json_bench")
writer = os.path.join(build, "bin", "data_json_bench")


def cpu(run):
    gc.disable()
    try:
        start = time.process_time()
        run()
        return time.process_time() - start
    finally:
        gc.enable()


def child_cpu(command):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    subprocess.run(command, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


best = {}
with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "document.json")
    subprocess.run([writer, "--write-input", path], check=True)
    data = open(path, "rb").read()
    size = len(data)
    for _ in range(5):
        def load_file():
            with open(path, "rb") as f:
                return json.load(f)

        rounds = {
            "python json.loads": cpu(lambda: json.loads(data)),
            "python json.load": cpu(load_file),
            "jq empty": child_cpu(["jq", "empty", path]),
        }
        for name, command in (("json of string", [bench, "--input", path]),
                              ("json of file", [writer, "--input", path, "--benchmark_filter=ParseFile"])):
            result = subprocess.run(command + ["--benchmark_format=json"],
                                    check=True, capture_output=True, text=True)
            run = json.loads(result.stdout)["benchmarks"][0]
            rounds[name] = run["cpu_time"] / 1e3  # milliseconds
        for name, seconds in rounds.items():
            best[name] = min(best.get(name, 1e9), seconds)

rates = {name: size / seconds for name, seconds in best.items()}
for name, rate in rates.items():
    print(f"{name:<20}{rate / 1e6:10.1f} MB/s")
for ours, peers in (("json of string", ("python json.loads", "jq empty")),
                    ("json of file", ("python json.load", "jq empty"))):
    for name in peers:
        print(f"{ours + ' / ' + name:<36}{rates[ours] / rates[name]:6.2f}")
