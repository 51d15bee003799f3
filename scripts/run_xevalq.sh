#!/usr/bin/env bash
# Runs xEvalq from a build folder under the same private root as run.sh: on $DISPLAY when one
# is set; otherwise on an Xvfb of its own, where it types a question, answers it, leaves a
# screenshot of its window in build/xevalq.png and stops again.
set -euo pipefail
build=$1; shift
program="$build/bin/xEvalq"
if [ ! -x "$program" ]; then
  echo "xEvalq is not built in $build." >&2
  exit 1
fi
shot="$(cd "$(dirname "$0")/.." && pwd)/build/xevalq.png"
source "$(dirname "$0")/prepare_root.sh"
# The evaluation's temporary files go to the mapped "/tmp".
mkdir -p "$TVK_ROOT/tmp"
if [ -n "${DISPLAY:-}" ]; then
  exec "$program" "$@"
fi

work=$(mktemp -d)
server=""
tool=""
cleanup() {
  for pid in $tool $server; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# The first display from 100 up that no server holds; Xvfb writes its number once it is ready.
for number in $(seq 100 199); do
  [ -e "/tmp/.X$number-lock" ] && continue
  Xvfb ":$number" -displayfd 3 -nolisten tcp -screen 0 800x700x24 3>"$work/ready" >/dev/null 2>&1 &
  server=$!
  for _ in $(seq 100); do
    { [ -s "$work/ready" ] || ! kill -0 "$server" 2>/dev/null; } && break
    sleep 0.1
  done
  [ -s "$work/ready" ] && break
  wait "$server" 2>/dev/null || true
  server=""
done
if [ -z "$server" ]; then
  echo "No Xvfb could be started." >&2
  exit 1
fi
export DISPLAY=":$number"
"$program" "$@" &
tool=$!
if ! timeout 20 xdotool search --sync --onlyvisible --classname '^xEvalq$' >/dev/null; then
  echo "xEvalq showed no window on $DISPLAY." >&2
  exit 1
fi
# A question typed after the query area's "Q: " and answered with Ctrl+A, as a person would.
window=$(xdotool search --onlyvisible --classname '^xEvalq$' | head -n 1)
eval "$(xdotool getwindowgeometry --shell "$window")"
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2))
xdotool key --delay 20 ctrl+e
xdotool type --delay 10 "${XEVALQ_QUESTION:-number of (1;2;3;4) whose (it mod 2 = 0)}"
xdotool key --delay 20 ctrl+a
# The answer is written once the evaluation has run; the window is drawn again then.
sleep 1
xwd -id "$window" -silent | convert xwd:- "png:$shot"
echo "xEvalq ran on $DISPLAY; its window with a question answered is in $shot"
