#!/usr/bin/env bash
# `number of descendants of folder` in evalq against `find FOLDER -type f | wc -l`, as a user
# runs both: hyperfine, 2 warm-ups and 10 runs of each command per round, the evalq programs
# (of several builds, say) and find alternated in every round so that the load of a shared
# machine and the cached folders fall on them alike. Prints each program's median time and the
# median of its per-round ratios (find's time over its own: 1.0 is find's speed), with the load.
# Stops with an error when a program's answer is not find's count.
# Usage: tools/evalq/bench/descendants_vs_find.sh [rounds (3)] [folder (/usr)] [evalq...]
#        (the evalq programs default to build/default/bin/evalq)
set -euo pipefail
rounds=${1:-3}
folder=${2:-/usr}
shift $(( $# < 2 ? $# : 2 ))
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(build/default/bin/evalq)
command -v hyperfine >/dev/null || { echo "needs hyperfine (apt-get install hyperfine)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
printf 'Q: number of descendants of folder "%s"\n' "$folder" > "$work/count.qna"
expected=$(find "$folder" -type f | wc -l)
for program in "${programs[@]}"; do
  [ -x "$program" ] || { echo "no evalq at $program: build it first" >&2; exit 1; }
  answer=$("$program" "$work/count.qna" 2>/dev/null | sed -n 's/^A: //p')
  [ "$answer" = "$expected" ] || { echo "$program answers '$answer', find counts $expected" >&2; exit 1; }
done
echo "# $(date -u '+%Y-%m-%d %H:%M:%S UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $expected files under $folder"
find_command="sh -c 'find \"$folder\" -type f | wc -l'"
for round in $(seq 1 "$rounds"); do
  commands=()
  for program in "${programs[@]}"; do commands+=("$program $work/count.qna"); done
  hyperfine --warmup 2 --runs 10 -N --style none --export-json "$work/round$round.json" \
    "${commands[@]}" "$find_command" > /dev/null 2>&1
done
python3 - "$work" "$rounds" "${programs[@]}" <<'PY'
import json, statistics, sys
work, rounds, programs = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
times = {p: [] for p in programs + ["find"]}
ratios = {p: [] for p in programs}
for n in range(1, rounds + 1):
    medians = [statistics.median(r["times"]) for r in json.load(open(f"{work}/round{n}.json"))["results"]]
    times["find"].append(medians[-1])
    for program, median in zip(programs, medians):
        times[program].append(median)
        ratios[program].append(medians[-1] / median)
print(f"find: median {statistics.median(times['find'])*1e3:.0f} ms")
for program in programs:
    print(f"{program}: median {statistics.median(times[program])*1e3:.0f} ms, "
          f"{statistics.median(ratios[program]):.2f}x find (rounds {' '.join(f'{r:.2f}' for r in ratios[program])})")
PY
echo "# load after: $(cut -d' ' -f1-3 /proc/loadavg)"
