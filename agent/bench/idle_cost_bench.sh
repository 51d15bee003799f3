#!/usr/bin/env bash
# What an idle, registered agent costs beside the idle daemons of two configuration-management
# peers, all measured over the same windows of one run: CFEngine 3 (cf-execd, cf-serverd and
# cf-monitord, bootstrapped to 127.0.0.1) and, when it is installed, Puppet's agent (no server
# to reach, so it waits between attempts). Each system's figures are summed over its processes:
# CPU % (their own and their reaped children's), wake-ups a second (context switches of every
# thread), threads, RSS, PSS and USS (/proc/PID/smaps_rollup), with the agent's ratios against
# each peer and the spread over the windows.
#
# The agent first has to have something to be idle about: the relay (testsupport/fake_relay.py
# on 127.0.0.1:52311) serves the demo site of `make agent` (one analysis of five properties, two
# actions), with TVK_IDLE_BENCH_SITE=hourly the same site whose analysis is evaluated once an hour
# ("x-relevance-evaluation-period: 01:00:00"), or with TVK_IDLE_BENCH_SITE=empty an action site
# without content, byte for byte; the measurement starts only once the site the agent stored
# equals what the relay serves, a report has been posted and, for the sites with actions, both
# actions have done their work. Otherwise the script stops with an error. The windows then wait
# for the reports that follow the actions (no post for 70 s, 5 minutes at most): idling is what
# is measured. The agent's threads are shown each with its wake-ups (waits it asked for and
# preemptions) and its CPU as the scheduler counts it in nanoseconds.
#
# Runs in network, mount and process namespaces of its own (a private /run and a private CFEngine
# work folder; everything it started ends with it). Needs root, cfengine3 (apt-get install
# cfengine3), optionally puppet-agent, and the TVKClientLocal build (cmake --build build/default
# --target TVKClientLocal). TVK_IDLE_BENCH_STRACE=1 adds counts of the agent's system calls over
# 6 s (TVK_IDLE_BENCH_STRACE_CALLS: strace's -e trace= list); TVK_IDLE_BENCH_LOGS=folder keeps the
# client logs, the relay's request log (and the trace); TVK_IDLE_BENCH_PUPPET=0 leaves Puppet out;
# TVK_BUILD names another build folder (its bin/TVKClientLocal and agent/test_deployment). The
# reports posted during the windows are counted: an idle agent with nothing new posts none.
# Usage: agent/bench/idle_cost_bench.sh [windows (4)] [seconds per window (60)]
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
fail() { echo "idle_cost_bench: $*" >&2; exit 1; }
if [ -z "${TVK_IDLE_BENCH_INSIDE:-}" ]; then
  [ "$(id -u)" = 0 ] || fail "needs root (namespaces, CFEngine's daemons)"
  for tool in cf-agent cf-key cf-execd cf-serverd cf-monitord; do
    command -v "$tool" >/dev/null || fail "needs CFEngine 3 as the peer: apt-get install cfengine3"
  done
  export TVK_IDLE_BENCH_INSIDE=1
  exec unshare -nmp --fork --mount-proc --propagation private \
    sh -c 'ip link set lo up && mount -t tmpfs idle-run /run && exec "$@"' sh bash "$0" "$@"
fi
windows=${1:-4}
seconds=${2:-60}
site=${TVK_IDLE_BENCH_SITE:-demo}
build=${TVK_BUILD:-$source_dir/build/default}
program=$build/bin/TVKClientLocal
deployment_source=$build/agent/test_deployment
[ -x "$program" ] || fail "build TVKClientLocal first"
work=$(mktemp -d)
cleanup() {
  [ -n "${relay_in:-}" ] && exec {relay_in}>&- || true
  rm -rf "$work"
}
trap cleanup EXIT
cd "$source_dir"
hz=$(getconf CLK_TCK)
now() { date +%s; }

# CFEngine first: its bootstrap takes a while, and it settles while the agent gathers. Its work
# folder is a private copy of the installed one, with keys and state of its own.
cf_work=/var/lib/cfengine3
mkdir -p "$work/cfengine"
cp -a "$cf_work/." "$work/cfengine/"
mount -t tmpfs idle-cfengine "$cf_work"
cp -a "$work/cfengine/." "$cf_work/"
rm -rf "$cf_work"/ppkeys/* "$cf_work"/state/* "$cf_work"/lastseen/* "$cf_work"/inputs/*
cf-key >/dev/null
cf-agent --bootstrap 127.0.0.1 > "$work/cf-bootstrap.log" 2>&1 ||
  { cat "$work/cf-bootstrap.log"; fail "CFEngine did not bootstrap to 127.0.0.1"; }

puppet_pid=
if command -v puppet >/dev/null && [ "${TVK_IDLE_BENCH_PUPPET:-1}" = 1 ]; then
  p=$work/puppet
  mkdir -p "$p/etc" "$p/var" "$p/log" "$p/run" "$p/code"
  puppet agent --no-daemonize --confdir "$p/etc" --vardir "$p/var" --logdir "$p/log" --rundir "$p/run" \
    --codedir "$p/code" --server 127.0.0.1 --logdest "$p/log/agent.log" >/dev/null 2>&1 &
  puppet_pid=$!
fi

# The relay and its site. The bodies go into the relay's script as Latin-1 text of the exact bytes.
deployment=$work/deployment
cp -r "$deployment_source" "$deployment"
export TVK_ROOT=$work/root
mkdir -p "$TVK_ROOT/opt/TVKClient/bin"
ln -s "$program" "$TVK_ROOT/opt/TVKClient/bin/TVKClient"
port=52311
python3 - "$work/relay.json" "$deployment" "$TVK_ROOT" "$port" "$site" "$work/actions.qvf" <<'PY'
import json, sys
sys.path.insert(0, "testsupport")
import demo_relay
routes_file, deployment, root, port, site, served_file = sys.argv[1:]
script = demo_relay.relay_script(deployment, root, int(port))
routes = {r["prefix"]: r for r in script["routes"]}
content = routes["/files/actions.qvf"]["body"]
if site == "empty":
    content = "Content-Type: multipart/digest; boundary=b\r\n\r\n--b--\r\n"
elif site == "hourly":
    analysis = demo_relay.analysis_message()
    hourly = analysis.replace("x-relevant-when: true\r\n",
                              "x-relevant-when: true\r\nx-relevance-evaluation-period: 01:00:00\r\n", 1)
    assert hourly != analysis and analysis in content
    content = content.replace(analysis, hourly, 1)
elif site != "demo":
    sys.exit("TVK_IDLE_BENCH_SITE is demo, hourly or empty")
if content != routes["/files/actions.qvf"]["body"]:
    base = "http://127.0.0.1:%s" % port
    routes["/cgi-bin/gather.exe/vuzazuvede"]["body"] = demo_relay.sign(
        deployment, demo_relay.file_list(base, "actions.qvf", content))
    routes["/files/actions.qvf"]["body"] = content
with open(served_file, "wb") as out:
    out.write(routes["/files/actions.qvf"]["body"].encode("latin-1"))
with open(routes_file, "w") as out:
    json.dump(script, out)
PY
mkfifo "$work/relay.in"
python3 testsupport/fake_relay.py "$work/relay.json" "$work/relay.log" --port=$port --versions=8.2.0.0,8.2.0.0 \
  < "$work/relay.in" > "$work/relay.out" &
exec {relay_in}>"$work/relay.in"
for _ in $(seq 100); do [ -s "$work/relay.out" ] && break; sleep 0.1; done
[ -s "$work/relay.out" ] || fail "the relay did not start"
bash scripts/make_deployment.sh "$deployment" "$TVK_ROOT/etc/opt/TVKClient/vuzazuvede.kvmh" "$port" >/dev/null
source scripts/prepare_root.sh
key='Software\Vantor\MastrelClient\Settings\Client\'
printf '[%s_TVKClient_Log_Days]\nvalue = 10\n' "$key" > "$TVK_ROOT/var/opt/TVKClient/tvkclient.config.default"
log_folder=$TVK_ROOT/var/opt/TVKClient/__TVKData/__Global/Logs

"$program" -noservice >/dev/null 2>"$work/agent.err" &
agent=$!

# The preconditions: the stored site is what the relay serves, a report went out, the actions ran.
stored_site() { local f=$TVK_ROOT/var/opt/TVKClient/__TVKData/ActionSite/actions.qvf; [ -e "$f" ] && echo "$f" || true; }
ready() {
  local stored
  stored=$(stored_site)
  [ -n "$stored" ] && cmp -s "$stored" "$work/actions.qvf" || return 1
  grep -qs '"path": "/cgi-bin/post.exe' "$work/relay.log" || return 1
  [ "$site" = empty ] || { [ -e "$TVK_ROOT/demo/hello.txt" ] && [ -e "$TVK_ROOT/demo/downloaded.txt" ]; }
}
deadline=$(( $(now) + 300 ))
until ready; do
  if ! kill -0 "$agent" 2>/dev/null || [ "$(now)" -gt "$deadline" ]; then
    stored=$(stored_site)
    echo "stored site: ${stored:-none}; $(grep -c '"path": "/files/actions.qvf' "$work/relay.log" || true) site" \
      "downloads, $(grep -c '"path": "/cgi-bin/post.exe' "$work/relay.log" || true) reports" >&2
    [ -n "$stored" ] && { cmp "$stored" "$work/actions.qvf" >&2 || true; }
    tail -30 "$log_folder"/*.log >&2 || true
    fail "the agent did not reach an idle state with its site loaded and reported"
  fi
  sleep 0.5
done

# Each system's processes: the named roots and everything below them.
descendants() {  # pid...: the pids and all their descendants
  local list="$*" next
  while :; do
    next=$(awk -v want=" $list " '{ if (index(want, " " $4 " ") && !index(want, " " $1 " ")) print $1 }' \
      /proc/[0-9]*/stat 2>/dev/null | tr '\n' ' ')
    [ -z "$next" ] && break
    list="$list $next"
  done
  echo $list
}
cfengine_roots() { for name in cf-execd cf-serverd cf-monitord; do pgrep -x "$name" || fail "$name is not running"; done; }
system_pids() {
  case $1 in
    agent) descendants "$agent" ;;
    cfengine) descendants $(cfengine_roots) ;;
    puppet) descendants "$puppet_pid" ;;
  esac
}
systems="agent cfengine"
[ -n "$puppet_pid" ] && kill -0 "$puppet_pid" 2>/dev/null && systems="$systems puppet"

# Ticks (own and reaped children's) and switches of every thread, summed over the processes.
counters() {
  local ticks=0 switches=0 pid
  for pid in "$@"; do
    ticks=$(( ticks + $(awk '{print $14 + $15 + $16 + $17}' "/proc/$pid/stat" 2>/dev/null || echo 0) ))
    switches=$(( switches + $(cat /proc/"$pid"/task/*/status 2>/dev/null |
      awk '/^(non)?voluntary_ctxt_switches/ {s += $2} END {print s + 0}') ))
  done
  echo "$ticks $switches"
}
memory() {  # pids: threads rss pss uss (kB)
  local pid
  for pid in "$@"; do
    awk -v t="$(awk '/^Threads:/ {print $2}' "/proc/$pid/status" 2>/dev/null || echo 0)" \
      '/^Rss:/ {r = $2} /^Pss:/ {p = $2} /^Private_(Clean|Dirty):/ {u += $2} END {print t, r, p, u}' \
      "/proc/$pid/smaps_rollup" 2>/dev/null || true
  done | awk '{t += $1; r += $2; p += $3; u += $4} END {print t + 0, r + 0, p + 0, u + 0}'
}
window() {  # label seconds
  local s before=() after=() i=0
  for s in $systems; do before+=("$(counters $(system_pids "$s"))"); done
  sleep "$2"
  for s in $systems; do
    read -r t1 w1 <<< "${before[$i]}"
    read -r t2 w2 <<< "$(counters $(system_pids "$s"))"
    printf '%s %s %s %s %s\n' "$1" "$2" "$s" $(( (t2 - t1) * 1000 / hz )) $(( w2 - w1 ))
    i=$(( i + 1 ))
  done
}

log_bytes() { cat "$log_folder"/*.log 2>/dev/null | wc -c; }
thread_switches() {  # pid: "tid name voluntary involuntary cpu-ns" per thread
  local task
  for task in /proc/"$1"/task/*; do
    awk -v ns="$(awk '{print $1}' "$task/schedstat" 2>/dev/null || echo 0)" \
      '/^Name:/ {n = $2} /^Pid:/ {t = $2} /^voluntary_ctxt_switches/ {v = $2} /^nonvoluntary_ctxt_switches/ {i = $2}
       END {print t, n, v, i, ns}' "$task/status" 2>/dev/null || true
  done
}
posts() { grep -c '"path": "/cgi-bin/post.exe' "$work/relay.log" || true; }
# The reports that follow the actions' ends (at most one a minute) are work, not idling: the
# windows start after 30 s and no report for 70 s, or after 5 minutes at most.
settle_start=$(now)
last_posts=$(posts)
quiet_since=$(now)
while [ $(( $(now) - settle_start )) -lt 30 ] ||
      { [ $(( $(now) - quiet_since )) -lt 70 ] && [ $(( $(now) - settle_start )) -lt 300 ]; }; do
  sleep 1
  if [ "$(posts)" != "$last_posts" ]; then last_posts=$(posts); quiet_since=$(now); fi
done
log_start=$(log_bytes)
posts_start=$(posts)
measure_start=$(now)
thread_switches "$agent" > "$work/threads0"
for _ in $(seq "$windows"); do window window "$seconds" >> "$work/windows"; done
thread_switches "$agent" > "$work/threads1"
# Per thread: wake-ups a second (those it asked for by waiting, and preemptions) and its CPU, the
# scheduler's own count of nanoseconds rather than clock ticks.
awk -v s="$(( $(now) - measure_start ))" 'NR == FNR {v[$1] = $3; i[$1] = $4; c[$1] = $5; next}
  {printf "  %s (%s) %.2f/s (%.2f waits, %.2f preemptions), CPU %.3f ms/s\n", $2, $1,
     ($3 - v[$1] + $4 - i[$1]) / s, ($3 - v[$1]) / s, ($4 - i[$1]) / s, ($5 - c[$1]) / 1e6 / s}' \
  "$work/threads0" "$work/threads1" > "$work/per_thread"
log_growth=$(( ($(log_bytes) - log_start) * 86400 / ($(now) - measure_start) ))
window_posts=$(( $(posts) - posts_start ))
[ -n "${TVK_IDLE_BENCH_LOGS:-}" ] && cp -r "$log_folder" "$TVK_IDLE_BENCH_LOGS" && cp "$work/relay.log" "$TVK_IDLE_BENCH_LOGS"
for s in $systems; do echo "$s $(memory $(system_pids "$s")) $(system_pids "$s" | wc -w)"; done > "$work/memory"
[ -n "${TVK_IDLE_BENCH_SMAPS:-}" ] && cp "/proc/$agent/smaps" "$TVK_IDLE_BENCH_SMAPS"

# Where the agent's PSS and USS go: by mapping, the program's own split by kind.
awk -v program="$(readlink -f "$program")" '
  /^[0-9a-f]+-[0-9a-f]+ / {
    name = NF >= 6 ? $6 : "[anon]"; perms = $2
    if (name == program) name = "program " (perms ~ /x/ ? "text" : perms ~ /w/ ? "data" : "read-only data")
    else if (name ~ /^\//) { n = split(name, parts, "/"); name = parts[n] }
    next
  }
  /^Pss:/ {pss[name] += $2} /^Private_(Clean|Dirty):/ {uss[name] += $2}
  END {for (n in pss) if (pss[n] >= 32) printf "%d %d %s\n", pss[n], uss[n], n}' "/proc/$agent/smaps" |
  sort -rn | head -14 > "$work/maps"

if [ -n "${TVK_IDLE_BENCH_STRACE:-}" ] && command -v strace >/dev/null; then
  timeout 6 strace -f -qq -tt -p "$agent" -e "trace=${TVK_IDLE_BENCH_STRACE_CALLS:-uname,stat,lstat,newfstatat,statx,open,openat}" \
    -o "$work/strace" >/dev/null 2>&1 || true
  [ -n "${TVK_IDLE_BENCH_LOGS:-}" ] && cp "$work/strace" "$TVK_IDLE_BENCH_LOGS/strace.txt"
fi

python3 - "$work/windows" "$work/memory" "$work/maps" "$log_growth" "$site" "$work/strace" "$window_posts" <<'PY'
import os, statistics, sys
rows = [l.split() for l in open(sys.argv[1])]
memory = {l.split()[0]: list(map(int, l.split()[1:])) for l in open(sys.argv[2])}
site = sys.argv[5]
systems = list(memory)
names = {"agent": "TVKClient", "cfengine": "CFEngine 3 (cf-execd, cf-serverd, cf-monitord)",
         "puppet": "Puppet agent"}
cpu = {s: [] for s in systems}
wake = {s: [] for s in systems}
for label, secs, s, ms, sw in rows:
    if label != "window":
        continue
    cpu[s].append(int(ms) / float(secs) / 10)
    wake[s].append(int(sw) / float(secs))
count = len(cpu["agent"])
print(f"site: {site}; {count} windows of {rows[-1][1]} s after the reports settled, all systems over the same windows")
spread = lambda v: f"{statistics.mean(v):.3f} (windows {min(v):.3f}-{max(v):.3f})"
for s in systems:
    t, rss, pss, uss, procs = memory[s]
    print(f"{names[s]}: {procs} processes, {t} threads")
    print(f"  CPU % {spread(cpu[s])}")
    print(f"  wake-ups/s {spread(wake[s])}")
    print(f"  RSS {rss / 1024:.1f} MB, PSS {pss / 1024:.1f} MB, USS {uss / 1024:.1f} MB")
for s in systems[1:]:
    ratio = lambda a, b: "n/a" if b == 0 else f"{a / b:.2f}x"
    per_window = lambda m: ", ".join(ratio(a, b) for a, b in zip(m["agent"], m[s]))
    print(f"TVKClient / {names[s].split(' (')[0]}: CPU {ratio(sum(cpu['agent']), sum(cpu[s]))} "
          f"(per window {per_window(cpu)}); wake-ups {ratio(sum(wake['agent']), sum(wake[s]))} "
          f"(per window {per_window(wake)}); PSS {ratio(memory['agent'][2], memory[s][2])}; "
          f"USS {ratio(memory['agent'][3], memory[s][3])}")
print(f"TVKClient client log growth over the windows: {int(sys.argv[4]) / 1024:.1f} kB a day; "
      f"reports posted in the windows: {sys.argv[7]}")
print("TVKClient wake-ups by thread:")
print(open(os.path.join(os.path.dirname(sys.argv[1]), "per_thread")).read().rstrip())
print("TVKClient PSS and USS by mapping (kB):")
for l in open(sys.argv[3]):
    pss, uss, name = l.rstrip("\n").split(" ", 2)
    print(f"  {pss:>6} {uss:>6}  {name}")
if os.path.exists(sys.argv[6]):
    calls = open(sys.argv[6]).read().splitlines()
    count = lambda f: sum(1 for c in calls if f(c))
    print("TVKClient system calls in 6 s: "
          f"uname {count(lambda c: ' uname(' in c)}, "
          f"stats of tools/scanner {count(lambda c: 'tools/scanner' in c and 'stat' in c)}, "
          f"opens of actions.qvf {count(lambda c: 'actions.qvf' in c and 'open' in c)}, "
          f"stats of /etc/localtime {count(lambda c: '/etc/localtime' in c and 'stat' in c)}, "
          f"all traced {len(calls)}")
PY
