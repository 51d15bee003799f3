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
exec "$program" "$@"
