#!/usr/bin/env bash
# Start-up to first answer, evalq on a one-question file against `sqlite3 :memory: 'select 1+1'`,
# alternated over several rounds in one run so that the load of a shared machine falls on both
# alike: each round times both with hyperfine, and the ratio is the median of the rounds'
# ratios of medians (the budget is 1.5).
# Usage: tools/evalq/bench/startup_rounds.sh [build folder] [rounds] [runs per round]
set -euo pipefail
rounds=${2:-10}
runs=${3:-30}
source "$(dirname "$0")/startup_setup.sh"
"$program" "$work/one.qna" > /dev/null 2>&1
for round in $(seq 1 "$rounds"); do
  hyperfine --warmup 3 --runs "$runs" -N --style none --export-json "$work/round$round.json" \
    "$program $work/one.qna" "sqlite3 :memory: 'select 1+1'" > /dev/null 2>&1
done
python3 - "$work" "$rounds" <<'PY'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
evalq, sqlite, ratios = [], [], []
for n in range(1, rounds + 1):
    a, b = (statistics.median(r["times"]) for r in json.load(open(f"{work}/round{n}.json"))["results"])
    evalq.append(a); sqlite.append(b); ratios.append(a / b)
print(f"evalq median {statistics.median(evalq)*1e3:.2f} ms, sqlite3 median {statistics.median(sqlite)*1e3:.2f} ms")
print(f"ratio per round: {' '.join(f'{r:.2f}' for r in ratios)}")
print(f"ratio {statistics.median(ratios):.2f} (median of {rounds} rounds; budget 1.5)")
PY
