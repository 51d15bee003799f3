#!/usr/bin/env bash
# Runs the agent TVKClient in the foreground under TVK_ROOT (build/root unless set), with a
# local deployment whose masthead names a relay on 127.0.0.1, and prints the day's client log
# as it grows. Ctrl-C stops the agent. Usage: run_agent.sh <build folder> [agent arguments]
set -euo pipefail
build=$1; shift
source "$(dirname "$0")/prepare_root.sh"
# An installation ships the settings file's template; the agent makes its settings from it.
template="$TVK_ROOT/var/opt/TVKClient/tvkclient.config.default"
[ -e "$template" ] || printf '[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\nvalue = 10\n' > "$template"
# The program stands where an installation puts it: the relevance of "client" reads it there.
mkdir -p "$TVK_ROOT/opt/TVKClient/bin"
ln -sfn "$(realpath "$build/bin/TVKClient")" "$TVK_ROOT/opt/TVKClient/bin/TVKClient"
# Beside it the user-interface launcher, which the agent starts in the console user's X session.
if [ -e "$build/bin/TVKClientUI" ]; then
  ln -sfn "$(realpath "$build/bin/TVKClientUI")" "$TVK_ROOT/opt/TVKClient/bin/XTVKClientUI"
fi
logs="$TVK_ROOT/var/opt/TVKClient/__TVKData/__Global/Logs"
mkdir -p "$logs"
tail -n 0 -F "$logs/$(date +%Y%m%d).log" 2>/dev/null &
tailer=$!
trap 'kill $tailer 2>/dev/null || true' EXIT
status=0
"$build/bin/TVKClient" -noservice "$@" || status=$?
sleep 0.3
echo "TVKClient exited with status $status"
