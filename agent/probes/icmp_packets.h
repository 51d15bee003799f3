// The byte-level codec of the hop-distance probes: the Internet checksum, IPv4 headers (raw
// IPv4 sockets deliver them with each datagram), ICMP and ICMPv6 messages, echo bodies and
// error bodies. Readers take the input range and answer records whose variable parts point
// into it; writers take the free output and answer what is still free. Fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/net/ip_address.h"
#include "platform/text_range.h"

// An IPv4 header that is short, not version 4, of a bad length or with a bad checksum.
struct BadIP4Packet : DebuggableException {};
// The input holds fewer bytes than the header's total length.
struct IP4PacketTooLong : DebuggableException {};
// An ICMP message shorter than its 4-byte header, or with a bad checksum.
struct BadICMPMessage : DebuggableException {};
struct ICMPMessageTooLong : DebuggableException {};
struct ICMPEchoTooShort : DebuggableException {};
struct ICMPEchoTooLong : DebuggableException {};
struct ICMPErrorTooShort : DebuggableException {};
// The IPv6 datagram quoted in an ICMPv6 error is too short to hold a probe.
struct BadIP6Packet : DebuggableException {};
// An error message of a type the reply processing does not handle.
struct BadIPPacketType : DebuggableException {};

namespace IcmpType {
inline constexpr std::uint8_t EchoReply = 0;
inline constexpr std::uint8_t Unreachable = 3;
inline constexpr std::uint8_t EchoRequest = 8;
inline constexpr std::uint8_t TimeExceeded = 11;
}  // namespace IcmpType

namespace Icmp6Type {
inline constexpr std::uint8_t Unreachable = 1;
inline constexpr std::uint8_t TimeExceeded = 3;
inline constexpr std::uint8_t EchoRequest = 128;
inline constexpr std::uint8_t EchoReply = 129;
}  // namespace Icmp6Type

inline constexpr std::uint8_t IPProtocolICMP = 1;

struct IPv4Header {
  static constexpr std::size_t MinimumSize = 20;

  std::uint8_t tos = 0;
  std::uint16_t totalLength = 0;
  std::uint16_t identification = 0;
  bool dontFragment = false;
  bool moreFragments = false;
  std::uint16_t fragmentOffset = 0;
  std::uint8_t ttl = 0;
  std::uint8_t protocol = 0;
  IPAddress source;
  IPAddress destination;
  // From offset 20 to the end of the header.
  UText options;
  // Set by the packet readers.
  UText payload;

  // 20 and the options rounded up to whole 32-bit words: for a header that was read, the
  // header-length field times 4.
  std::size_t WireSize() const { return MinimumSize + (options.Length() + 3) / 4 * 4; }
};

struct IcmpMessage {
  static constexpr std::size_t HeaderSize = 4;

  std::uint8_t type = 0;
  std::uint8_t code = 0;
  // Everything after the type, code and checksum.
  UText body;
};

struct IcmpEcho {
  static constexpr std::size_t HeaderSize = 4;

  std::uint16_t identifier = 0;
  std::uint16_t sequence = 0;
  UText data;
};

// RFC 1071: the complemented one's-complement sum of the big-endian 16-bit words, an odd last
// byte taken as a high half. An empty range gives 0xFFFF; a range holding a correct checksum 0.
std::uint16_t InternetChecksum(UText bytes);

// Fills `header` and answers the input after the header. The checksum is not looked at.
UText ReadIPv4Header(UText input, IPv4Header& header);
// The header, and everything after it as the payload (the total length is not consulted).
void ReadIPv4HeaderAndPayload(UText input, IPv4Header& header);
// The header with its checksum verified, the payload up to the total length, which must fit
// in the input; answers the input after the datagram.
UText ReadIPv4Packet(UText input, IPv4Header& header);

// The checksum is not looked at.
IcmpMessage ReadIcmpMessage(UText input);
// The message's checksum must verify.
IcmpMessage ReadVerifiedIcmpMessage(UText input);
// Type, code, checksum and body; the checksum is computed for an ICMP echo request only and
// left 0 otherwise (raw ICMPv6 sockets fill it in themselves).
MutableUText WriteIcmpMessage(MutableUText output, const IcmpMessage& message);

IcmpEcho ReadIcmpEcho(UText input);
MutableUText WriteIcmpEcho(MutableUText output, const IcmpEcho& echo);

// The datagram an error message quotes, after its 4 reserved bytes.
UText ReadIcmpErrorBody(UText input);
