#!/usr/bin/env bash
# The idle agent's footprint beside a small peer daemon: resident memory, CPU time and context
# switches per second over a window (60 s unless given), as ratios against `cron -f`, and the
# agent's start (exec to "Starting Service Loop.") and stop (SIGTERM to exit) in milliseconds.
# The agent registers with testsupport/fake_relay.py on 127.0.0.1 through a local deployment.
# Usage: agent/bench/idle_agent_bench.sh [seconds]   (needs cron and sysstat)
set -euo pipefail
window=${1:-60}
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
cd "$source_dir"
build=build/agent-default
work=$(mktemp -d)
cleanup() {
  [ -n "${relay_in:-}" ] && exec {relay_in}>&- || true
  [ -n "${agent:-}" ] && kill "$agent" 2>/dev/null || true
  [ -n "${peer:-}" ] && kill "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The relay registers every request with computer id 7.
printf '{"routes": [{"prefix": "/cgi-bin/", "status": 200, "headers": {"x-vantor-zozureva-computerid": "7,1,52311", "x-vantor-zozureva-status": "ok"}, "body": ""}]}' > "$work/relay.json"
mkfifo "$work/relay.in"
python3 testsupport/fake_relay.py "$work/relay.json" "$work/relay.log" < "$work/relay.in" > "$work/relay.out" &
exec {relay_in}>"$work/relay.in"
for _ in $(seq 100); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["port"])' "$work/relay.out")

export TVK_ROOT="$work/root"
bash scripts/make_deployment.sh build/root/deployment "$TVK_ROOT/etc/opt/TVKClient/vuzazuvede.kvmh" "$port"
cmake --preset default -B "$build" -DTVK_BUILT_IN_CERTIFICATES="$source_dir/build/root/deployment" >/dev/null
cmake --build "$build" -j 6 --target TVKClient >/dev/null
source scripts/prepare_root.sh
# The relay is named as the primary one, so that the first selection goes straight to it.
printf '[Software\\Vantor\\MastrelClient\\Settings\\Client\\_TVKClient_Log_Days]\nvalue = 10\n[Software\\Vantor\\MastrelClient\\Settings\\Client\\__RelayServer1]\nvalue = http://127.0.0.1:%s/qxmirror/downloads\n' \
  "$port" > "$TVK_ROOT/var/opt/TVKClient/tvkclient.config.default"
log="$TVK_ROOT/var/opt/TVKClient/__TVKData/__Global/Logs/$(date +%Y%m%d).log"

now_ms() { date +%s%3N; }
started=$(now_ms)
"$build/bin/TVKClient" -noservice >/dev/null 2>&1 &
agent=$!
deadline=$(( started + 60000 ))
until grep -q "Starting Service Loop." "$log" 2>/dev/null; do
  if ! kill -0 "$agent" 2>/dev/null || [ "$(now_ms)" -gt "$deadline" ]; then
    echo "the agent did not reach its loop"; cat "$log"; tail -5 "$work/relay.log"; exit 1
  fi
  sleep 0.005
done
startup=$(( $(now_ms) - started ))

cron -f >/dev/null 2>&1 &
peer=$!
sleep 2

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
rss() { awk '/^VmRSS/ {print $2}' "/proc/$1/status"; }
switches() {  # voluntary + involuntary context switches per second over the window
  LC_ALL=C pidstat -w -p "$1" "$window" 1 | awk '/^Average/ {print $4 + $5}'
}
a0=$(ticks "$agent"); c0=$(ticks "$peer")
switches "$agent" > "$work/agent.sw" &
sampler1=$!
switches "$peer" > "$work/peer.sw" &
sampler2=$!
wait "$sampler1" "$sampler2"
a1=$(ticks "$agent"); c1=$(ticks "$peer")
arss=$(rss "$agent"); crss=$(rss "$peer")
hz=$(getconf CLK_TCK)

stopped=$(now_ms)
kill -TERM "$agent"
wait "$agent" || true
stop=$(( $(now_ms) - stopped ))
agent=

python3 - "$arss" "$crss" "$a0" "$a1" "$c0" "$c1" "$hz" "$(cat "$work/agent.sw")" "$(cat "$work/peer.sw")" \
  "$startup" "$stop" "$window" <<'PY'
import sys
arss, crss, a0, a1, c0, c1, hz = map(int, sys.argv[1:8])
asw, csw = float(sys.argv[8]), float(sys.argv[9])
startup, stop, window = int(sys.argv[10]), int(sys.argv[11]), int(sys.argv[12])
acpu, ccpu = (a1 - a0) * 1000 / hz, (c1 - c0) * 1000 / hz
ratio = lambda a, b: "n/a" if b == 0 else f"{a / b:.1f}"
print(f"window {window} s")
print(f"VmRSS kB        agent {arss:8d}   cron {crss:8d}   ratio {ratio(arss, crss)}")
print(f"CPU ms          agent {acpu:8.0f}   cron {ccpu:8.0f}   ratio {ratio(acpu, ccpu)}")
print(f"switches/s      agent {asw:8.2f}   cron {csw:8.2f}   ratio {ratio(asw, csw)}")
print(f"exec to 'Starting Service Loop.' {startup} ms; SIGTERM to exit {stop} ms")
PY
