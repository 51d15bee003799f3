#!/usr/bin/env bash
# Runs the agent TVKClient in the foreground under TVK_ROOT (build/root unless set), with a
# local deployment whose masthead names the relay, and prints the day's client log as it grows,
# from the first line of this run, with a note once the agent idles. Unless RELAY names a relay
# of one's own (host:port), the relay stand-in testsupport/demo_relay.py serves the demo action
# site on 127.0.0.1:52311 beside the agent. Ctrl-C stops the agent, then the stand-in, prints
# what the stand-in received and ends with the agent's status.
# Usage: run_agent.sh <build folder> [agent arguments]
set -euo pipefail
build=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
source "$here/prepare_root.sh"
deployment=${TVK_DEPLOYMENT:-$TVK_ROOT/deployment}
# An installation ships the settings file's template; the agent makes its settings from it. The
# demo reports soon after it has something to say, and once it has said it, idles: with no
# minimum interval at all it would try a report at every pass of its loop.
template="$TVK_ROOT/var/opt/TVKClient/tvkclient.config.default"
report_interval=5
if [ ! -e "$template" ]; then
  for setting in "_TVKClient_Log_Days 10" "_TVKClient_Report_MinimumInterval $report_interval"; do
    printf '[Software\\Vantor\\MastrelClient\\Settings\\Client\\%s]\nvalue = %s\n' $setting
  done > "$template"
fi
# The program stands where an installation puts it: the relevance of "client" reads it there.
mkdir -p "$TVK_ROOT/opt/TVKClient/bin"
ln -sfn "$(realpath "$build/bin/TVKClient")" "$TVK_ROOT/opt/TVKClient/bin/TVKClient"
# Beside it the user-interface launcher, which the agent starts in the console user's X session.
if [ -e "$build/bin/TVKClientUI" ]; then
  ln -sfn "$(realpath "$build/bin/TVKClientUI")" "$TVK_ROOT/opt/TVKClient/bin/XTVKClientUI"
fi
data="$TVK_ROOT/var/opt/TVKClient"
logs="$data/__TVKData/__Global/Logs"
mkdir -p "$logs"
log="$logs/$(date +%Y%m%d).log"
# This run's lines start where the day's log ends now: an earlier run may have written to it.
offset=$(( $(stat -c %s "$log" 2>/dev/null || echo 0) + 1 ))

relay=
requests="$TVK_ROOT/demo-relay-requests.log"
stop_relay() {
  [ -n "$relay" ] || return 0
  kill "$relay" 2>/dev/null || true
  wait "$relay" 2>/dev/null || true
  relay=
}
if [ -z "${RELAY:-}" ]; then
  ready="$TVK_ROOT/demo-relay-ready"
  rm -f "$ready"
  # The stand-in serves until it is sent SIGTERM.
  python3 "$here/../testsupport/demo_relay.py" serve "$deployment" "$TVK_ROOT" 52311 "$requests" \
    < /dev/null > "$ready" &
  relay=$!
  for _ in $(seq 100); do
    [ -s "$ready" ] && break
    # The stand-in has said why it could not start.
    kill -0 "$relay" 2>/dev/null || { wait "$relay" || exit $?; exit 1; }
    sleep 0.1
  done
  if [ ! -s "$ready" ]; then
    echo "The relay stand-in did not start." >&2
    stop_relay
    exit 1
  fi
  cat "$ready"
fi

# The log as it grows; once the reports are posted and the log has been still for longer than
# the reports' minimum interval (the last ones come that much later), one note that the agent
# lives on.
idle_note() {
  echo "-- The agent has posted its reports. It now re-evaluates its content and waits for the relay's"
  echo "-- commands, quietly. Ctrl-C stops it. Its log: $log; its data: $data"
}
show_log() {
  local line posted= noted=
  while true; do
    if IFS= read -r -t $((report_interval + 3)) line; then
      # The log file starts with a byte-order mark, which is no text for the terminal.
      printf '%s\n' "${line#$'\xEF\xBB\xBF'}"
      case "$line" in *"Report posted successfully"*) posted=1 ;; esac
    elif [ $? -gt 128 ]; then
      if [ -n "$posted" ] && [ -z "$noted" ]; then idle_note; noted=1; fi
    else
      return 0
    fi
  done
}
work=$(mktemp -d)
mkfifo "$work/log"
# The follower lives as long as this stand-in process: once it is gone, tail reads the log to
# its end once more and stops, so the agent's last lines reach the terminal however late the
# day's log appeared (a first run has none when tail starts, and tail then only polls it).
sleep infinity &
following=$!
tail -c "+$offset" -F --pid=$following "$log" 2>/dev/null > "$work/log" &
tailer=$!
show_log < "$work/log" &
shower=$!
stop_log() {
  kill $following 2>/dev/null || true
  wait $tailer $shower 2>/dev/null || true
  rm -rf "$work"
}
trap 'stop_log; stop_relay' EXIT
# On a terminal the agent runs as a job of its own, so Ctrl-C reaches it alone: the script and a
# make above it stay out of it, and the demo's clean stop is no interruption.
if [ -t 0 ]; then set -m; fi
# Without one (a whole group signalled), the script goes on to the summary all the same.
trap ':' INT
status=0
"$build/bin/TVKClient" -noservice "$@" || status=$?
set +m
# The log's last lines, then the summary.
stop_log
echo "TVKClient exited with status $status"
if [ -n "$relay" ]; then
  stop_relay
  python3 "$here/../testsupport/demo_relay.py" summary "$requests"
fi
exit $status
