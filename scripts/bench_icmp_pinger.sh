#!/bin/sh
# Time for the ICMP pinger to hand out the nearest of N candidates, beside traceroute -I -q1 to
# the same hosts one after another (what one would run by hand to learn which is nearest).
# Runs in namespaces of its own: A -- R1 -- R2 -- R3 -- R4 -- E, candidates on the loopbacks
# of R2, R3, R4 and E (distances 1 to 4 from A), PER of them each.
#
#   scripts/bench_icmp_pinger.sh [BUILD_DIR] [ROUNDS] [PER]
#
# Prints the median of each side over ROUNDS rounds and their ratio (pinger / traceroute).
set -e
BUILD=${1:-build/default}
ROUNDS=${2:-9}
PER=${3:-4}
BENCH=$(cd "$BUILD/bin" && pwd)/icmp_pinger_bench
[ -x "$BENCH" ] || { echo "build icmp_pinger_bench first ($BENCH)" >&2; exit 2; }

if [ -z "$TVK_BENCH_INSIDE" ]; then
  exec unshare -rmn env TVK_BENCH_INSIDE=1 sh -c 'mount -t tmpfs tvk-bench /run && exec sh "$0" "$@"' "$0" "$BUILD" "$ROUNDS" "$PER"
fi

# Node k: 0 = A (here), 1-4 = R1-R4, 5 = E. Link k joins node k (10.97.k.1) and node k+1
# (10.97.k.2); node k's candidates are 10.96.k.1 ... on its loopback.
run() { if [ "$1" = 0 ]; then shift; "$@"; else n=$1; shift; ip netns exec "n$n" "$@"; fi; }
ip link set lo up
for k in 1 2 3 4 5; do ip netns add "n$k"; run "$k" ip link set lo up; done
for k in 0 1 2 3 4; do
  ip link add "l$k" type veth peer name "r$k"
  [ "$k" = 0 ] || ip link set "l$k" netns "n$k"
  ip link set "r$k" netns "n$((k + 1))"
  run "$k" ip addr add "10.97.$k.1/24" dev "l$k"
  run "$k" ip link set "l$k" up
  run "$((k + 1))" ip addr add "10.97.$k.2/24" dev "r$k"
  run "$((k + 1))" ip link set "r$k" up
done
CANDIDATES=""
for k in 2 3 4 5; do
  for i in $(seq 1 "$PER"); do
    run "$k" ip addr add "10.96.$k.$i/32" dev lo
    CANDIDATES="$CANDIDATES 10.96.$k.$i"
  done
done
for k in 0 1 2 3 4 5; do
  # Leftwards to every link and loopback block before this node, rightwards to the rest.
  [ "$k" = 5 ] || run "$k" ip route add default via "10.97.$k.2"
  j=0
  while [ "$j" -lt $((k - 1)) ]; do run "$k" ip route add "10.97.$j.0/24" via "10.97.$((k - 1)).1"; j=$((j + 1)); done
  j=1
  while [ "$j" -lt "$k" ]; do run "$k" ip route add "10.96.$j.0/24" via "10.97.$((k - 1)).1"; j=$((j + 1)); done
  [ "$k" = 0 ] || run "$k" sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0
done

# Warm the neighbour tables on every link, for both sides alike.
for host in $CANDIDATES; do traceroute -I -n -q1 "$host" >/dev/null 2>&1; done

now() { date +%s%N; }
PINGER=""
TRACE=""
r=0
while [ "$r" -lt "$ROUNDS" ]; do
  # The relay-selection defaults: maximum TTL 20, 200 us between pings, 30 ms reply wait.
  line=$("$BENCH" 1 20 200 30000 $CANDIDATES)
  PINGER="$PINGER ${line%% *}"
  [ "$r" = 0 ] && echo "pinger hands out: ${line#* }"
  start=$(now)
  for host in $CANDIDATES; do traceroute -I -n -q1 "$host" >/dev/null 2>&1; done
  TRACE="$TRACE $(( ($(now) - start) / 1000 ))"
  r=$((r + 1))
done
python3 - "$PINGER" "$TRACE" "$(echo $CANDIDATES | wc -w)" <<'PY'
import statistics, sys
pinger = [int(x) for x in sys.argv[1].split()]
trace = [int(x) for x in sys.argv[2].split()]
p, t = statistics.median(pinger), statistics.median(trace)
print(f"candidates: {sys.argv[3]}, rounds: {len(pinger)}")
print(f"pinger, nearest handed out: median {p / 1000:.2f} ms (min {min(pinger) / 1000:.2f}, max {max(pinger) / 1000:.2f})")
print(f"traceroute -I -q1 to each:  median {t / 1000:.2f} ms (min {min(trace) / 1000:.2f}, max {max(trace) / 1000:.2f})")
print(f"ratio pinger / traceroute: {p / t:.3f}")
PY
