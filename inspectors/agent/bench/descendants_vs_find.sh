#!/bin/sh
# "number of descendants of folder" against find over the same tree, in one run, interleaved
# so that both see the same load and the same cached folders; prints the medians and their
# ratio (find's time over ours: 1.0 is find's speed).
# Usage: descendants_vs_find.sh [BENCH_BINARY] [REPETITIONS]
set -eu
bench=${1:-build/default/bin/inspectors_agent_bench}
repetitions=${2:-5}
"$bench" --benchmark_filter='DescendantsOfUsr|FindUsrFiles' --benchmark_repetitions="$repetitions" \
  --benchmark_report_aggregates_only=true --benchmark_format=json 2>/dev/null |
  python3 -c '
import json, sys
rows = {b["run_name"]: b["real_time"] for b in json.load(sys.stdin)["benchmarks"] if b.get("aggregate_name") == "median"}
ours = rows["BM_NumberOfDescendantsOfUsr/real_time"]
find = rows["BM_FindUsrFiles/real_time"]
print(f"descendants of /usr: {ours:.0f} ms, find: {find:.0f} ms, ratio {find / ours:.2f}x")
'
