# Sourced by the start-up benchmarks: the evalq under test ($program, from the build folder in
# $1, default build/default), an empty data folder under a temporary root ($work, removed at
# exit) and a one-question file, $work/one.qna.
build=${1:-build/default}
program="$(cd "$build" && pwd)/bin/evalq"
[ -x "$program" ] || { echo "build evalq first (make build)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TVK_ROOT="$work/root"
mkdir -p "$TVK_ROOT/var/opt/TVKClient"
printf 'Q: 1 + 1\n' > "$work/one.qna"
