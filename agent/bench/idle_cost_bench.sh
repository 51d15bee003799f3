#!/usr/bin/env bash
# What an idle, registered agent costs beside `cron -f`, both measured in one run: the agent
# registers with testsupport/fake_relay.py, gathers one empty action site and sits in its
# service loop; then, over a settling window and four 30 s windows, CPU %, context switches a
# second (all threads, from /proc/PID/task/*/status), threads, open files, RSS and PSS (from
# /proc/PID/smaps_rollup), with the ratios against cron. Runs in a network and mount namespace
# of its own (a private /run keeps cron's pid file apart). Needs root, cron and the
# TVKClientLocal build (cmake --build build/default --target TVKClientLocal).
# Usage: agent/bench/idle_cost_bench.sh [windows] [seconds per window]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${TVK_IDLE_BENCH_INSIDE:-}" ]; then
  export TVK_IDLE_BENCH_INSIDE=1
  exec unshare -nm --propagation private sh -c 'ip link set lo up && mount -t tmpfs idle-run /run && exec "$@"' \
    sh bash "$0" "$@"
fi
windows=${1:-4}
seconds=${2:-30}
build=${TVK_BUILD:-$source_dir/build/default}
program=$build/bin/TVKClientLocal
deployment_source=$build/agent/test_deployment
[ -x "$program" ] || { echo "build TVKClientLocal first"; exit 1; }
work=$(mktemp -d)
cleanup() {
  [ -n "${relay_in:-}" ] && exec {relay_in}>&- || true
  [ -n "${agent:-}" ] && kill "$agent" 2>/dev/null && wait "$agent" 2>/dev/null || true
  [ -n "${peer:-}" ] && kill "$peer" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$source_dir"

deployment=$work/deployment
cp -r "$deployment_source" "$deployment"
export TVK_ROOT=$work/root
mkdir -p "$TVK_ROOT/opt/TVKClient/bin"
ln -s "$program" "$TVK_ROOT/opt/TVKClient/bin/TVKClient"

# The relay: registration, the signed file list of an empty action site, its file, reports.
content=$'Content-Type: multipart/digest; boundary=b\r\n\r\n--b--\r\n'
printf '%s' "$content" > "$work/actions.qvf"
sha1=$(sha1sum "$work/actions.qvf" | cut -d' ' -f1)
mkfifo "$work/relay.in"
python3 testsupport/fake_relay.py "$work/relay.json" "$work/relay.log" < "$work/relay.in" > "$work/relay.out" &
exec {relay_in}>"$work/relay.in"
# The routes come after the port is known: the relay reads its script at each request.
for _ in $(seq 100); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
port=$(python3 -c 'import json,sys; print(json.loads(open(sys.argv[1]).readline())["port"])' "$work/relay.out")
base=http://127.0.0.1:$port
printf 'Content-Type: multipart/x-directory2; boundary="ent"\r\nVersion: 1\r\n\r\n--ent\r\n\r\nurl: %s/files/actions.qvf\r\ntype: FILE\r\nmodified: Mon, 21 Dec 2026 10:00:00 +0000\r\nname: actions.qvf\r\nsize: %s\r\nsha1: %s\r\n\r\n--ent--\r\n' \
  "$base" "${#content}" "$sha1" > "$deployment/content.eml"
(cd "$deployment" && openssl smime -sign -in content.eml -signer action-signer.pem -inkey action-signer.key \
  -md sha256 -certfile registrar-sha384.pem -out signed.eml)
python3 - "$work/relay.json" "$deployment/signed.eml" "$work/actions.qvf" <<'PY'
import json, sys
route = lambda prefix, headers, body: {"prefix": prefix, "status": 200, "headers": headers, "body": body}
json.dump({"routes": [
    route("/cgi-bin/qxmastrel/clientregister.exe", {"x-vantor-zozureva-computerid": "123,1,52311"}, ""),
    route("/cgi-bin/gather.exe/vuzazuvede", {}, open(sys.argv[2]).read()),
    route("/files/actions.qvf", {}, open(sys.argv[3]).read()),
    route("/cgi-bin/post.exe", {"x-vantor-zozureva-status": "1"}, "")]}, open(sys.argv[1], "w"))
PY
bash scripts/make_deployment.sh "$deployment" "$TVK_ROOT/etc/opt/TVKClient/vuzazuvede.kvmh" "$port" >/dev/null
source scripts/prepare_root.sh
key='Software\Vantor\MastrelClient\Settings\Client\'
printf '[%s_TVKClient_Log_Days]\nvalue = 10\n[%s_TVKClient_Report_MinimumInterval]\nvalue = 0\n' "$key" "$key" \
  > "$TVK_ROOT/var/opt/TVKClient/tvkclient.config.default"
log_folder=$TVK_ROOT/var/opt/TVKClient/__TVKData/__Global/Logs

"$program" -noservice >/dev/null 2>"$work/agent.err" &
agent=$!
deadline=$(( $(date +%s) + 90 ))
until grep -qs "Starting Service Loop." "$log_folder"/*.log &&
      grep -qs "actions.qvf" "$work/relay.log"; do
  if ! kill -0 "$agent" 2>/dev/null || [ "$(date +%s)" -gt "$deadline" ]; then
    echo "the agent did not gather its site"; cat "$log_folder"/*.log; tail -5 "$work/relay.log"; exit 1
  fi
  sleep 0.2
done
cron -f -L 0 >/dev/null 2>&1 &
peer=$!

hz=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s}'; }
field() { awk -v k="$2" '$1 == k":" {print $2}' "/proc/$1/${3:-status}"; }
snapshot() {  # name pid
  printf '%s threads %s fds %s rss_kB %s pss_kB %s\n' "$1" "$(field "$2" Threads)" "$(ls "/proc/$2/fd" | wc -l)" \
    "$(field "$2" Rss smaps_rollup)" "$(field "$2" Pss smaps_rollup)"
}
measure() {  # seconds label
  local a0 c0 as0 cs0
  a0=$(cpu_ticks "$agent"); c0=$(cpu_ticks "$peer"); as0=$(switches "$agent"); cs0=$(switches "$peer")
  sleep "$1"
  printf '%s %s agent_ms %s cron_ms %s agent_sw %s cron_sw %s\n' "$2" "$1" \
    $(( ($(cpu_ticks "$agent") - a0) * 1000 / hz )) $(( ($(cpu_ticks "$peer") - c0) * 1000 / hz )) \
    $(( $(switches "$agent") - as0 )) $(( $(switches "$peer") - cs0 ))
}
thread_switches() {  # pid: "tid switches" per thread
  for status in /proc/"$1"/task/*/status; do
    awk '/^Pid:/ {t = $2} /^(non)?voluntary_ctxt_switches/ {s += $2} END {print t, s}' "$status" 2>/dev/null
  done
}
measure 30 settle > "$work/windows"
thread_switches "$agent" > "$work/threads0"
for i in $(seq "$windows"); do measure "$seconds" window >> "$work/windows"; done
thread_switches "$agent" > "$work/threads1"
# Which thread wakes: switches a second per thread, with its innermost frames when gdb is there.
awk -v s="$(( windows * seconds ))" 'NR == FNR {b[$1] = $2; next} {printf "  thread %s %.2f/s\n", $1, ($2 - b[$1]) / s}' \
  "$work/threads0" "$work/threads1" > "$work/per_thread"
if [ -n "${TVK_IDLE_BENCH_STACKS:-}" ] && command -v gdb >/dev/null; then
  gdb -p "$agent" -batch -ex 'thread apply all bt 12' > "$work/stacks" 2>/dev/null || true
  cp "$work/stacks" "${TVK_IDLE_BENCH_STACKS}"
fi
snapshot agent "$agent" > "$work/snap"
snapshot cron "$peer" >> "$work/snap"
[ -n "${TVK_IDLE_BENCH_SMAPS:-}" ] && cp "/proc/$agent/smaps" "$TVK_IDLE_BENCH_SMAPS"
# Where the agent's resident memory goes, largest mappings first.
awk '/^[0-9a-f]+-[0-9a-f]+ / {name = NF >= 6 ? $6 : "[anon]"} /^Rss:/ {rss[name] += $2}
     END {for (n in rss) print rss[n], n}' "/proc/$agent/smaps" | sort -rn | head -12 > "$work/maps"

python3 - "$work/windows" "$work/snap" "$work/maps" "$work/per_thread" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
windows = [r for r in rows if r[0] == "window"]
ratio = lambda a, b: "n/a (cron 0)" if b == 0 else f"{a / b:.1f}x"
print(f"{len(windows)} windows of {windows[0][1]} s after a 30 s settle")
for r in windows:
    s = float(r[1])
    a, c, asw, csw = int(r[3]), int(r[5]), int(r[7]), int(r[9])
    print(f"  CPU agent {a / s / 10:.3f}% ({a} ms) cron {c / s / 10:.3f}% ({c} ms); "
          f"switches/s agent {asw / s:.2f} cron {csw / s:.2f} ratio {ratio(asw, csw)}")
total = sum(float(r[1]) for r in windows)
a = sum(int(r[3]) for r in windows); c = sum(int(r[5]) for r in windows)
asw = sum(int(r[7]) for r in windows); csw = sum(int(r[9]) for r in windows)
print(f"all: CPU agent {a / total / 10:.3f}% cron {c / total / 10:.3f}% ratio {ratio(a, c)}; "
      f"switches/s agent {asw / total:.2f} cron {csw / total:.2f} ratio {ratio(asw, csw)}")
snap = {l.split()[0]: dict(zip(l.split()[1::2], map(int, l.split()[2::2]))) for l in open(sys.argv[2])}
for k in ("threads", "fds", "rss_kB", "pss_kB"):
    print(f"{k}: agent {snap['agent'][k]} cron {snap['cron'][k]} ratio {ratio(snap['agent'][k], snap['cron'][k])}")
print("agent switches per thread:")
for l in open(sys.argv[4]):
    print(l.rstrip())
print("agent RSS by mapping (kB):")
for l in open(sys.argv[3]):
    print("  " + l.rstrip())
PY
