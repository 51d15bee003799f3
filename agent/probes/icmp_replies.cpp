// Everything that arrives on the pinger's raw sockets: one datagram is read, classified and
// turned into changes of the distances, floors and hops of the group being measured. Foreign
// or malformed traffic is logged and dropped; nothing here ends the probing.
#include <sys/socket.h>

#include <algorithm>

#include "agent/probes/icmp_pinger.h"
#include "platform/net/raw_sockets.h"

namespace {

constexpr std::size_t ReceiveBufferSize = 1000;
// A fixed IPv6 header; the pinger never parses one.
constexpr std::size_t IPv6HeaderSize = 40;
// The quoted IPv6 header, the echo header and the 16 target bytes of a quoted probe.
constexpr std::size_t QuotedIPv6ProbeSize = IPv6HeaderSize + IcmpMessage::HeaderSize + IcmpEcho::HeaderSize + 16;

bool SameAddress(const IPAddress& a, const IPAddress& b) {
  return a.isIPv6 == b.isIPv6 && std::equal(a.Part(), a.Part() + a.PartSize(), b.Part());
}

bool SameAddressAndZone(const IPAddress& a, const IPAddress& b) {
  return SameAddress(a, b) && UTextEquals(a.Zone(), b.Zone());
}

IPAddress AddressFromBytes(UText bytes, bool ipv6) {
  IPAddress address;
  address.isIPv6 = ipv6 ? 1 : 0;
  IPAddress::ReadBytes(bytes, address);
  return address;
}

UText SkipIPv6Header(UText datagram) { return UText(datagram.begin + IPv6HeaderSize, datagram.end); }

}  // namespace

ProbeReplyResult IcmpPinger::ReceiveOne() {
  char storage[ReceiveBufferSize];
  MutableUText buffer(storage, sizeof storage);
  std::vector<int> descriptors;
  for (const SharingPtr<IcmpListeningSocket>& socket : sockets_) descriptors.push_back(socket->descriptor);
  IPAddress source;
  const int index = SelectAndReceive(descriptors, buffer, selectTimeout_, source);
  ProbeReplyResult nothing;
  nothing.timedOut = true;
  if (index < 0 || buffer.begin == storage) return nothing;
  return ProcessPacket(UText(storage, buffer.begin), source);
}

ProbeReplyResult IcmpPinger::ProcessPacket(UText datagram, const IPAddress& from) {
  try {
    IPAddress source = from;
    IPAddress::UnmapIPv4(source);
    if (!source.IsValid()) return {};
    if (source.IsIPv6()) {
      // Raw ICMPv6 sockets deliver no IPv6 header here; one is skipped only when present.
      UText message = datagram;
      if (message.Length() > IPv6HeaderSize && (static_cast<unsigned char>(message.begin[0]) >> 4) == 6)
        message = SkipIPv6Header(message);
      const IcmpMessage icmp = ReadIcmpMessage(message);
      switch (icmp.type) {
        case Icmp6Type::TimeExceeded:
          return ProcessTimeExceeded(icmp, source);
        case Icmp6Type::EchoReply:
          return ProcessEchoReply(maxTTL_, icmp);
        case Icmp6Type::Unreachable:
          return ProcessUnreachable(icmp);
        default:
          return {};
      }
    }
    IPv4Header header;
    ReadIPv4HeaderAndPayload(datagram, header);
    if (header.protocol != IPProtocolICMP) {
      log_.AppendCString("message is not ICMP");
      log_.EndLine();
      return {};
    }
    const IcmpMessage icmp = ReadVerifiedIcmpMessage(header.payload);
    switch (icmp.type) {
      case IcmpType::Unreachable:
        return ProcessUnreachable(icmp);
      case IcmpType::TimeExceeded:
        return ProcessTimeExceeded(icmp, header.source);
      case IcmpType::EchoReply:
        return ProcessEchoReply(header.ttl, icmp);
      default:
        return {};
    }
  } catch (const DebuggableException& failure) {
    log_.AppendCString("Received a packet causing exception: ").AppendCString(failure.what());
    log_.EndLine();
  } catch (...) {
    log_.AppendCString("Received a packet we don't understand.");
    log_.EndLine();
  }
  return {};
}

ProbeReplyResult IcmpPinger::ProcessEchoReply(std::uint8_t replyTTL, const IcmpMessage& message) {
  const bool ipv6 = message.type == Icmp6Type::EchoReply;
  const IcmpEcho echo = ReadIcmpEcho(message.body);
  const std::size_t expected = ipv6 ? 16 : 4;
  if (echo.identifier != identifier_ || echo.data.IsEmpty() || echo.data.Length() != expected) {
    log_.AppendCString("ProcessEchoReply - bad identifier or length, id=")
        .AppendUnsigned(echo.identifier)
        .AppendCString(" len=")
        .AppendUnsigned(echo.data.Length());
    log_.EndLine();
    return {};
  }
  const int probeTTL = echo.sequence >> 8;
  if (probeTTL == 0 || probeTTL > ttl_) {
    log_.AppendCString("ProcessEchoReply - bad reply TTL =")
        .AppendUnsigned(static_cast<std::uint64_t>(probeTTL))
        .AppendCString(" pingTTL=")
        .AppendUnsigned(ttl_);
    log_.EndLine();
    return {};
  }
  const IPAddress target = AddressFromBytes(echo.data, ipv6);

  // A host that answers with the TTL its request arrived with has used up as many hops on the
  // way back as on the way out: a small even gap between the two TTLs is twice the distance.
  const int r = replyTTL;
  int distance = probeTTL - 1;
  if (r + probeTTL <= 29 && r < probeTTL && (probeTTL - r) % 2 == 0) distance = (probeTTL - r) / 2 - 1;

  ProbeReplyResult result;
  for (Position c = next_; c != groupEnd_; ++c) {
    if (!SameAddress(c->Address, target) || c->Distance <= distance) continue;
    c->Distance = static_cast<std::uint8_t>(distance);
    if (c->Floor > distance) c->Floor = static_cast<std::uint8_t>(distance);
    result.matched = 1;
  }
  log_.AppendCString("Received echo reply from ")
      .AppendAddress(target)
      .AppendCString(" at distance ")
      .AppendUnsigned(static_cast<std::uint64_t>(distance));
  log_.EndLine();
  result.echoReply = result.matched;
  return result;
}

bool IcmpPinger::AcceptQuotedProbe(const IcmpMessage& probe, bool ipv6, int& failedTTL) {
  const char* const family = ipv6 ? "ipv6 " : "";
  const std::uint8_t request = ipv6 ? Icmp6Type::EchoRequest : IcmpType::EchoRequest;
  if (probe.type != request || probe.code != 0) {
    log_.AppendCString(ipv6 ? "Bad ipv6 type or code, type=" : "Bad reply type or code, type=")
        .AppendUnsigned(probe.type)
        .AppendCString(" code=")
        .AppendUnsigned(probe.code);
    log_.EndLine();
    return false;
  }
  const IcmpEcho echo = ReadIcmpEcho(probe.body);
  if (echo.identifier != identifier_) {
    log_.AppendCString("Bad ").AppendCString(family).AppendCString("identifier=").AppendUnsigned(echo.identifier);
    log_.EndLine();
    return false;
  }
  failedTTL = echo.sequence >> 8;
  if (failedTTL == 0 || failedTTL > ttl_) {
    log_.AppendCString("Bad ")
        .AppendCString(family)
        .AppendCString("failedTTL=")
        .AppendUnsigned(static_cast<std::uint64_t>(failedTTL))
        .AppendCString(" pingTTL=")
        .AppendUnsigned(ttl_);
    log_.EndLine();
    return false;
  }
  return true;
}

ProbeReplyResult IcmpPinger::ProcessTimeExceeded(const IcmpMessage& message, const IPAddress& gateway) {
  IPAddress target;
  int failedTTL = 0;
  if (message.type == IcmpType::TimeExceeded) {
    IPv4Header quoted;
    ReadIPv4HeaderAndPayload(ReadIcmpErrorBody(message.body), quoted);
    if (quoted.protocol != IPProtocolICMP) return {};
    if (!AcceptQuotedProbe(ReadIcmpMessage(quoted.payload), false, failedTTL)) return {};
    target = quoted.destination;
  } else if (message.type == Icmp6Type::TimeExceeded) {
    const UText quoted = ReadIcmpErrorBody(message.body);
    if (quoted.Length() < QuotedIPv6ProbeSize) {
      log_.AppendCString("Bad ipv6 packet length=").AppendUnsigned(quoted.Length());
      log_.EndLine();
      throw BadIP6Packet();
    }
    const IcmpMessage probe = ReadIcmpMessage(SkipIPv6Header(quoted));
    if (!AcceptQuotedProbe(probe, true, failedTTL)) return {};
    target = AddressFromBytes(ReadIcmpEcho(probe.body).data, true);
  } else {
    throw BadIPPacketType();
  }

  ProbeReplyResult result;
  for (Position c = next_; c != groupEnd_; ++c) {
    if (!SameAddressAndZone(c->Address, target) || !(c->Floor < failedTTL && failedTTL < c->Distance)) continue;
    c->Floor = static_cast<std::uint8_t>(failedTTL);
    if (failedTTL <= HostCandidate::HopCount) c->Hops[failedTTL - 1] = gateway;
    result.matched = 1;
  }
  log_.AppendCString("Received time exceeded for ")
      .AppendAddress(target)
      .AppendCString(" at distance ")
      .AppendUnsigned(static_cast<std::uint64_t>(failedTTL))
      .AppendCString(" from gateway ")
      .AppendAddress(gateway);
  log_.EndLine();
  return result;
}

ProbeReplyResult IcmpPinger::ProcessUnreachable(const IcmpMessage& message) {
  IPAddress target;
  if (message.type == Icmp6Type::Unreachable) {
    const UText quoted = ReadIcmpErrorBody(message.body);
    if (quoted.Length() < QuotedIPv6ProbeSize) throw BadIP6Packet();
    const IcmpMessage probe = ReadIcmpMessage(SkipIPv6Header(quoted));
    // The quoted echo's data: the target's 16 bytes after the identifier and sequence.
    target = AddressFromBytes(UText(probe.body.begin + IcmpEcho::HeaderSize, probe.body.end), true);
  } else if (message.type == IcmpType::Unreachable) {
    IPv4Header quoted;
    ReadIPv4Packet(ReadIcmpErrorBody(message.body), quoted);
    target = quoted.destination;
  } else {
    throw BadIPPacketType();
  }

  ProbeReplyResult result;
  for (Position c = next_; c != groupEnd_; ++c) {
    if (!SameAddressAndZone(c->Address, target) || c->Floor == 255 || c->Distance != 255) continue;
    c->Floor = 255;
    result.matched = 1;
  }
  log_.AppendCString("Received host unreachable for ").AppendAddress(target);
  log_.EndLine();
  return result;
}
