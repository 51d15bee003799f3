# The probing network, made inside the test's own namespaces (the caller's network namespace
# is A): A -- R -- B over two veth pairs, R forwarding both families without ICMP rate limits.
# R answers "unreachable" for 10.95.3.7 and fd95:3::7, silently drops 10.95.4.4 and
# fd95:4::4, and forwards 10.95.5.0/24 to B, which has no such host; A itself has a blackhole
# route for 10.95.9.9, which fails locally.
set -e
ip netns add R
ip netns add B
# No duplicate-address detection anywhere: every address is usable at once.
for ns in "" "ip netns exec R" "ip netns exec B"; do
  $ns sysctl -q -w net.ipv6.conf.default.accept_dad=0 net.ipv6.conf.all.accept_dad=0
done
ip link set lo up
ip -n R link set lo up
ip -n B link set lo up
ip link add a0 address 02:95:00:00:01:01 type veth peer name r0 address 02:95:00:00:01:02 netns R
ip -n R link add r1 address 02:95:00:00:02:01 type veth peer name b0 address 02:95:00:00:02:02 netns B

ip addr add 10.95.1.1/24 dev a0
ip -6 addr add fd95:1::1/64 dev a0 nodad
ip link set a0 up
ip -n R addr add 10.95.1.2/24 dev r0
ip -n R -6 addr add fd95:1::2/64 dev r0 nodad
ip -n R link set r0 up
ip -n R addr add 10.95.2.1/24 dev r1
ip -n R -6 addr add fd95:2::1/64 dev r1 nodad
ip -n R link set r1 up
ip -n B addr add 10.95.2.2/24 dev b0
ip -n B -6 addr add fd95:2::2/64 dev b0 nodad
ip -n B link set b0 up

# Neighbours known from the start: no probe waits for address resolution.
ip neigh replace 10.95.1.2 lladdr 02:95:00:00:01:02 dev a0 nud permanent
ip neigh replace fd95:1::2 lladdr 02:95:00:00:01:02 dev a0 nud permanent
ip -n R neigh replace 10.95.1.1 lladdr 02:95:00:00:01:01 dev r0 nud permanent
ip -n R neigh replace fd95:1::1 lladdr 02:95:00:00:01:01 dev r0 nud permanent
ip -n R neigh replace 10.95.2.2 lladdr 02:95:00:00:02:02 dev r1 nud permanent
ip -n R neigh replace fd95:2::2 lladdr 02:95:00:00:02:02 dev r1 nud permanent
ip -n B neigh replace 10.95.2.1 lladdr 02:95:00:00:02:01 dev b0 nud permanent
ip -n B neigh replace fd95:2::1 lladdr 02:95:00:00:02:01 dev b0 nud permanent

ip route add 10.95.0.0/16 via 10.95.1.2
ip -6 route add fd95::/16 via fd95:1::2
ip route add blackhole 10.95.9.9
ip -n B route add default via 10.95.2.1
ip -n B -6 route add default via fd95:2::1
ip -n R route add unreachable 10.95.3.7
ip -n R -6 route add unreachable fd95:3::7
ip -n R route add blackhole 10.95.4.4
ip -n R -6 route add blackhole fd95:4::4
ip -n R route add 10.95.5.0/24 via 10.95.2.2
# No ICMP error of R is held back: an empty rate mask also keeps them out of the host-wide
# ICMP budget that every namespace shares.
ip netns exec R sysctl -q -w net.ipv4.ip_forward=1 net.ipv4.icmp_ratelimit=0 net.ipv4.icmp_ratemask=0 \
  net.ipv6.conf.all.forwarding=1 net.ipv6.icmp.ratelimit=0 net.ipv6.icmp.ratemask=
