// Calls over raw descriptors for the ICMP probes: opening a raw ICMP socket, sending and
// receiving one datagram, waiting on several descriptors at once, the hop limit, closing,
// and the process id that tags the probes. Failures raise the socket failures.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <span>

#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// AF_INET or AF_INET6 only; a raw ICMP (ICMPv6) socket without time-out.
int CreateIcmpSocket(int family);
// -1: nothing.
void CloseSocket(int descriptor);
// The whole range in one datagram to the address (port 0).
void SendDatagram(int descriptor, const IPAddress& address, UText bytes);
// One datagram into the free part of `buffer`, whose begin advances past it; nothing on
// EAGAIN. `source` receives the sender.
void ReceiveDatagram(int descriptor, MutableUText& buffer, IPAddress& source);
// Waits up to the time-out (truncated to whole milliseconds) for one of the descriptors (-1
// entries are left out) to become readable and reads one datagram from the first ready one
// in list order. Answers its index, or -1 when the time ran out.
int SelectAndReceive(std::span<const int> descriptors, MutableUText& buffer, std::int64_t timeoutMicroseconds,
                     IPAddress& source);
void SetHopLimit(int descriptor, bool ipv6, int hops);
// Read once, the same afterwards.
pid_t CachedProcessId();
