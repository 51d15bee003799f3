#!/usr/bin/env python3
"""Times "json of" a 20 MiB string against Python's json.loads and jq on the very same
document, in one run; prints each rate in MB/s (10^6 bytes of input per second, best of
three) and our ratio to each. jq's figure is `jq empty` (parse, build, drop).
Usage: inspectors/general/bench/run_peers.py [build dir, default build/default]"""
import json
import os
import subprocess
import sys
import tempfile
import timeit

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "bin", "inspectors_general_json_bench")
writer = os.path.join(build, "bin", "data_json_bench")


def best(run):
    return min(timeit.repeat(run, number=1, repeat=3))


with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "document.json")
    subprocess.run([writer, "--write-input", path], check=True)
    data = open(path, "rb").read()
    size = len(data)
    peers = {
        "python json.loads": size / best(lambda: json.loads(data)),
        "jq empty": size / best(lambda: subprocess.run(["jq", "empty", path], check=True)),
    }
    result = subprocess.run([bench, "--input", path, "--benchmark_format=json", "--benchmark_repetitions=3"],
                            check=True, capture_output=True, text=True)

ours = max(run["bytes_per_second"] for run in json.loads(result.stdout)["benchmarks"]
           if run.get("run_type") == "iteration")
for name, rate in list(peers.items()) + [("json of string", ours)]:
    print(f"{name:<20}{rate / 1e6:10.1f} MB/s")
for name, rate in peers.items():
    print(f"{'json of / ' + name:<32}{ours / rate:6.2f}")
