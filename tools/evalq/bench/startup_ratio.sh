#!/usr/bin/env bash
# Start-up to the first answer of a one-question file, as a ratio to
# `sqlite3 :memory: 'select 1+1'` measured in the same hyperfine run (the budget is 1.5).
# Usage: tools/evalq/bench/startup_ratio.sh [build folder]
set -euo pipefail
build=${1:-build/default}
program="$(cd "$build" && pwd)/bin/evalq"
[ -x "$program" ] || { echo "build evalq first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
printf 'Q: 1 + 1\n' > "$work/one.qna"
hyperfine --warmup 5 --min-runs 60 -N --export-json "$work/startup.json" \
  "$program $work/one.qna" "sqlite3 :memory: 'select 1+1'" >/dev/null
python3 - "$work/startup.json" <<'PY'
import json, sys
evalq, sqlite = (r["mean"] for r in json.load(open(sys.argv[1]))["results"])
print(f"evalq {evalq*1e3:.2f} ms, sqlite3 {sqlite*1e3:.2f} ms, ratio {evalq/sqlite:.2f} (budget 1.5)")
PY
