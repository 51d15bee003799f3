#!/usr/bin/env python3
"""Runs the data benchmarks and, on the very same 64 MiB inputs, the peers `wc -l` and
`base64 -d`; prints each throughput in MB/s (10^6 bytes per second, best of three runs).
Usage: data/bench/run_peers.py [build dir, default build/default]"""
import json
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "data", "data_bench")

with tempfile.TemporaryDirectory() as folder:
    subprocess.run([bench, "--write-inputs", folder], check=True)
    for command, name in ((["wc", "-l"], "lines.txt"), (["base64", "-d"], "base64.txt")):
        path = os.path.join(folder, name)
        size = os.path.getsize(path)
        best = None
        for _ in range(3):
            start = time.perf_counter()
            subprocess.run(command + [path], check=True, stdout=subprocess.DEVNULL)
            elapsed = time.perf_counter() - start
            best = elapsed if best is None else min(best, elapsed)
        print(f"{' '.join(command):<16}{size / best / 1e6:10.1f} MB/s")

result = subprocess.run([bench, "--benchmark_format=json", "--benchmark_repetitions=3"],
                        check=True, capture_output=True, text=True)
runs = {}
for run in json.loads(result.stdout)["benchmarks"]:
    if run.get("run_type") == "iteration":
        runs[run["name"]] = max(runs.get(run["name"], 0), run["bytes_per_second"])
for name, rate in runs.items():
    print(f"{name:<16}{rate / 1e6:10.1f} MB/s")
