#!/bin/sh
# Runs throttle_bench between two network namespaces made here, joined through two vde_switch
# instances and a wirefilter that delays each direction by 20 ms (this kernel has no netem) and,
# given a link rate (wirefilter's syntax: 20M is 20 MiB a second), holds the link to that rate
# like a bottleneck along the path; without one the switches' own speed bounds the link.
# Needs root, vde2 and iproute2. Prints the achieved rate of each case as a ratio to the request.
#   http/client/bench/throttle_netns.sh [build/default/bin/throttle_bench] [seconds] [link rate]
set -eu
bench=$(realpath "${1:-build/default/bin/throttle_bench}")
seconds=${2:-30}
link_rate=${3:-}
warm=10
work=$(mktemp -d /tmp/tvk_throttle.XXXXXX)
a=tvkthrA$$
b=tvkthrB$$

cleanup() {
  for pid in "$work"/*.pid; do [ -f "$pid" ] && kill "$(cat "$pid")" 2>/dev/null || true; done
  ip netns del "$a" 2>/dev/null || true
  ip netns del "$b" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

ip netns add "$a"
ip netns add "$b"
ip netns exec "$a" vde_switch -d -s "$work/swA" -p "$work/swA.pid" -t tapA
ip netns exec "$b" vde_switch -d -s "$work/swB" -p "$work/swB.pid" -t tapB
wirefilter -v "$work/swA:$work/swB" -d 20 ${link_rate:+-b "$link_rate"} --daemon --pidfile "$work/wirefilter.pid"
ip netns exec "$a" ip addr add 10.77.0.1/24 dev tapA
ip netns exec "$b" ip addr add 10.77.0.2/24 dev tapB
for ns in "$a" "$b"; do ip netns exec "$ns" ip link set lo up; done
ip netns exec "$a" ip link set tapA up
ip netns exec "$b" ip link set tapB up
sleep 1

port=5201
run() {  # mode rate percentage; only dynamic throttling asks for the back channel
  port=$((port + 1))
  report=quiet
  [ "$1" = dynamic ] && report=report
  ip netns exec "$b" "$bench" receive 10.77.0.2 "$port" "$warm" "$report" > "$work/received" &
  receiver=$!
  ip netns exec "$a" "$bench" send 10.77.0.2 "$port" "$seconds" "$1" "$2" "$3" > "$work/sent"
  wait "$receiver"
  sed 's/.*, \([0-9]*\) bytes\/s after.*/\1/' "$work/received"
  cat "$work/sent" "$work/received" >&2
}

raw=$(run none 0 0)
echo "unthrottled${link_rate:+ (link held to $link_rate/s)}: $raw bytes/s"
for rate in 100000 1000000 10000000; do
  got=$(run fixed "$rate" 0)
  echo "fixed $rate bytes/s: $got bytes/s, ratio $(echo "$got $rate" | awk '{printf "%.3f", $1 / $2}')"
done
got=$(run dynamic 0 50)
echo "dynamic 50%: $got bytes/s, ratio $(echo "$got $raw" | awk '{printf "%.3f", $1 / (0.5 * $2)}') of half the unthrottled rate"
