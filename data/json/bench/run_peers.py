#!/usr/bin/env python3
"""Runs the JSON benchmark and times Python's json and jq on the very same 20 MiB document;
prints each throughput in MB/s (10^6 bytes per second, best of three) and our ratio to each.
Parse: bytes of input per second. Write: bytes of compact output per second. jq's figure is
`jq -c .` (parse and write in one), set against Normalize.
Usage: data/json/bench/run_peers.py [build dir, default build/default]"""
import json
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "bin", "data_json_bench")


def best(run, times=3):
    result = None
    for _ in range(times):
        start = time.perf_counter()
        run()
        elapsed = time.perf_counter() - start
        result = elapsed if result is None else min(result, elapsed)
    return result


with tempfile.TemporaryDirectory() as folder:
    path = os.path.join(folder, "document.json")
    subprocess.run([bench, "--write-input", path], check=True)
    data = open(path, "rb").read()
    size = len(data)
    tree = json.loads(data)
    compact = json.dumps(tree, separators=(",", ":"), ensure_ascii=False, sort_keys=True).encode()
    peers = {
        "python json.loads": size / best(lambda: json.loads(data)),
        "python json.dumps": len(compact) / best(
            lambda: json.dumps(tree, separators=(",", ":"), ensure_ascii=False, sort_keys=True)),
        "jq -c .": size / best(lambda: subprocess.run(["jq", "-c", ".", path], check=True,
                                                       stdout=subprocess.DEVNULL)),
    }

result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=3"],
                        check=True, capture_output=True, text=True)
ours = {}
for run in json.loads(result.stdout)["benchmarks"]:
    if run.get("run_type") == "iteration":
        ours[run["name"]] = max(ours.get(run["name"], 0), run["bytes_per_second"])

for name, rate in list(peers.items()) + list(ours.items()):
    print(f"{name:<20}{rate / 1e6:10.1f} MB/s")
print(f"{'ParseTree / json.loads':<32}{ours['ParseTree'] / peers['python json.loads']:6.2f}")
print(f"{'WriteTree / json.dumps':<32}{ours['WriteTree'] / peers['python json.dumps']:6.2f}")
print(f"{'Normalize / jq -c .':<32}{ours['Normalize'] / peers['jq -c .']:6.2f}")
