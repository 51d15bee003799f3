#!/bin/sh
# Runs the same file steps as an action script through the command object and as a dash
# script, side by side under hyperfine: folder create, appendfile, copy and delete, N rounds.
# Usage: action_script_vs_dash.sh BUILD_BIN_FOLDER [ROUNDS]
set -eu
bin=$1
rounds=${2:-1000}
scratch=$(mktemp -d /tmp/tvk_action_bench.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
i=1
: >"$scratch/script.txt"
printf 'set -e\ncd "$1"\n: > __appendfile\n' >"$scratch/script.sh"
while [ "$i" -le "$rounds" ]; do
  printf 'folder create d%s\nappendfile line %s\ncopy __appendfile d%s/f\ndelete d%s/f\n' "$i" "$i" "$i" "$i" >>"$scratch/script.txt"
  printf 'mkdir -p d%s\necho "line %s" >> __appendfile\ncp -n __appendfile d%s/f\nrm -f d%s/f\n' "$i" "$i" "$i" "$i" >>"$scratch/script.sh"
  i=$((i + 1))
done
echo "$((rounds * 4)) commands per script"
hyperfine --warmup 2 --runs 15 -N \
  --prepare "sh -c 'rm -rf $scratch/w && mkdir $scratch/w'" \
  "$bin/action_script_bench $scratch/script.txt $scratch/w" \
  "dash $scratch/script.sh $scratch/w"
