#!/usr/bin/env bash
# Start-up to first answer: evalq on a one-question file against other small command-line
# evaluators, in one hyperfine run. Usage: tools/evalq/bench/startup.sh [build folder]
set -euo pipefail
build=${1:-build/default}
program="$(cd "$build" && pwd)/bin/evalq"
[ -x "$program" ] || { echo "build evalq first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
printf 'Q: 1 + 1\n' > "$work/one.qna"
hyperfine --warmup 5 --min-runs 50 -N \
  --export-markdown "$work/startup.md" \
  "$program $work/one.qna" \
  "jq -n 1" \
  "sqlite3 :memory: 'select 1+1'" \
  "python3 -c 1"
cat "$work/startup.md"
