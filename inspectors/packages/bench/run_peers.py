#!/usr/bin/env python3
"""Loads the same 50,000-version IPS catalog with the catalog reader and with Python's
json.load and prints each CPU time and their ratio; the reader should stay within twice
json.load, which only parses. The catalog with its dependency and summary parts is set
against json.load of all three files. The two sides take turns, five rounds, and the best
round of each counts, so that a busy machine weighs on both alike.
Usage: inspectors/packages/bench/run_peers.py [build dir, default build/default]"""
import json
import os
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/default"
bench = os.path.join(build, "bin", "inspectors_packages_bench")


def cpu(run):
    start = time.process_time()
    run()
    return time.process_time() - start


def load(path):
    with open(path, "rb") as f:
        json.load(f)


python, ours = {}, {}
with tempfile.TemporaryDirectory() as folder:
    subprocess.run([bench, "--write-input", folder], check=True)
    known = os.path.join(folder, "state", "known")
    parts = [os.path.join(known, f"catalog.{p}.C") for p in ("base", "dependency", "summary")]
    for _ in range(5):
        for name, run in (("base", lambda: load(parts[0])), ("all", lambda: [load(p) for p in parts])):
            python[name] = min(python.get(name, 1e9), cpu(run))
        result = subprocess.run([bench, "--input", folder, "--benchmark_format=json"],
                                check=True, capture_output=True, text=True)
        for run in json.loads(result.stdout)["benchmarks"]:
            seconds = run["cpu_time"] / 1e3  # milliseconds
            ours[run["name"]] = min(ours.get(run["name"], 1e9), seconds)

print(f"{'python json.load base':<28}{python['base'] * 1e3:8.1f} ms")
print(f"{'python json.load all parts':<28}{python['all'] * 1e3:8.1f} ms")
for name, seconds in ours.items():
    print(f"{name:<28}{seconds * 1e3:8.1f} ms")
print(f"{'LoadBaseCatalog / json.load':<36}{ours['BM_LoadBaseCatalog'] / python['base']:6.2f}")
print(f"{'LoadWithParts / json.load all':<36}{ours['BM_LoadWithParts'] / python['all']:6.2f}")
