#!/usr/bin/env bash
# Start-up to first answer: evalq on a one-question file against other small command-line
# evaluators, in one hyperfine run, and evalq's ratio to `sqlite3 :memory: 'select 1+1'`
# measured in that run (the budget is 1.5). Usage: tools/evalq/bench/startup.sh [build folder]
set -euo pipefail
source "$(dirname "$0")/startup_setup.sh"
hyperfine --warmup 5 --min-runs 50 -N \
  --export-markdown "$work/startup.md" --export-json "$work/startup.json" \
  "$program $work/one.qna" \
  "sqlite3 :memory: 'select 1+1'" \
  "jq -n 1" \
  "python3 -c 1"
cat "$work/startup.md"
python3 - "$work/startup.json" <<'PY'
import json, sys
evalq, sqlite = (r["mean"] for r in json.load(open(sys.argv[1]))["results"][:2])
print(f"evalq {evalq*1e3:.2f} ms, sqlite3 {sqlite*1e3:.2f} ms, ratio {evalq/sqlite:.2f} (budget 1.5)")
PY
