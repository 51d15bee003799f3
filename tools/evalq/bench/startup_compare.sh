#!/usr/bin/env bash
# Start-up to first answer of several evalq programs (a copy of an earlier build beside the
# current one, say) against `sqlite3 :memory: 'select 1+1'`, all alternated in each round so
# that the load of a shared machine falls on them alike. Prints each program's median time and
# the median of its per-round ratios to sqlite3 (the budget is 1.5).
# Usage: tools/evalq/bench/startup_compare.sh rounds runs program...
set -euo pipefail
rounds=$1
runs=$2
shift 2
programs=("$@")
source "$(dirname "$0")/startup_setup.sh" build/default
for round in $(seq 1 "$rounds"); do
  commands=()
  for program in "${programs[@]}"; do commands+=("$program $work/one.qna"); done
  hyperfine --warmup 3 --runs "$runs" -N --style none --export-json "$work/round$round.json" \
    "${commands[@]}" "sqlite3 :memory: 'select 1+1'" > /dev/null 2>&1
done
python3 - "$work" "$rounds" "${programs[@]}" <<'PY'
import json, statistics, sys
work, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {p: [] for p in programs}
ratios = {p: [] for p in programs}
for n in range(1, rounds + 1):
    medians = [statistics.median(r["times"]) for r in json.load(open(f"{work}/round{n}.json"))["results"]]
    for program, median in zip(programs, medians):
        times[program].append(median)
        ratios[program].append(median / medians[-1])
for program in programs:
    print(f"{program}: median {statistics.median(times[program])*1e3:.2f} ms, "
          f"ratio {statistics.median(ratios[program]):.2f} "
          f"(rounds {' '.join(f'{r:.2f}' for r in ratios[program])})")
PY
