#!/usr/bin/env bash
# Runs the main program from a build folder, with a private data folder under TVK_ROOT.
set -euo pipefail
build=$1; shift
program="$build/bin/evalq"
if [ ! -x "$program" ]; then
  echo "No program exists yet: the query tool evalq is not built by this tree." >&2
  exit 0
fi
source "$(dirname "$0")/prepare_root.sh"
if [ -t 0 ]; then
  # On a terminal evalq runs as a job of its own, so Ctrl-C reaches it alone: it abandons the
  # question being answered and the prompt comes back, while a make above this script, which
  # would take the key as an interruption of its own, never sees it.
  set -m
  status=0
  "$program" "$@" || status=$?
  exit $status
fi
exec "$program" "$@"
