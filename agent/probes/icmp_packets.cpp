// Each reader checks the length its element needs before taking a field, and each writer that
// the whole element fits before writing, so a failure names the element and an output that
// is too small stays untouched.
#include "agent/probes/icmp_packets.h"

#include "platform/files/byte_cursor.h"

namespace {

std::uint8_t ReadU8(UText& cursor) {
  std::uint8_t value = 0;
  ByteCursor::ReadByte(cursor, value);
  return value;
}

std::uint16_t ReadU16(UText& cursor) {
  std::uint16_t value = 0;
  ByteCursor::ReadBigEndianU16(cursor, value);
  return value;
}

}  // namespace

std::uint16_t InternetChecksum(UText bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.begin);
  const std::size_t length = bytes.Length();
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
  if (length % 2 != 0) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
  // Two folds take any sum of up to 2^31 bytes back into 16 bits.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

UText ReadIPv4Header(UText input, IPv4Header& header) {
  if (input.Length() < IPv4Header::MinimumSize) throw BadIP4Packet();
  const UText start = input;
  header.source = IPAddress::V4(0, 0, 0, 0);
  header.destination = IPAddress::V4(0, 0, 0, 0);
  const std::uint8_t versionAndLength = ReadU8(input);
  header.tos = ReadU8(input);
  header.totalLength = ReadU16(input);
  header.identification = ReadU16(input);
  const std::uint16_t flags = ReadU16(input);
  header.ttl = ReadU8(input);
  header.protocol = ReadU8(input);
  ByteCursor::ReadBytes(input, 2);  // the checksum, verified by ReadIPv4Packet only
  IPAddress::ReadBytes(ByteCursor::ReadBytes(input, 4), header.source);
  IPAddress::ReadBytes(ByteCursor::ReadBytes(input, 4), header.destination);

  const std::size_t headerLength = (versionAndLength & 0x0Fu) * 4u;
  if ((versionAndLength >> 4) != 4 || headerLength < IPv4Header::MinimumSize || headerLength > start.Length())
    throw BadIP4Packet();
  header.dontFragment = (flags >> 14) & 1;
  header.moreFragments = (flags >> 13) & 1;
  header.fragmentOffset = flags & 0x1FFF;
  header.options = UText(start.begin + IPv4Header::MinimumSize, start.begin + headerLength);
  return UText(start.begin + headerLength, start.end);
}

void ReadIPv4HeaderAndPayload(UText input, IPv4Header& header) { header.payload = ReadIPv4Header(input, header); }

UText ReadIPv4Packet(UText input, IPv4Header& header) {
  const UText afterHeader = ReadIPv4Header(input, header);
  if (InternetChecksum(UText(input.begin, afterHeader.begin)) != 0) throw BadIP4Packet();
  if (header.totalLength > input.Length()) throw IP4PacketTooLong();
  // A total length that ends inside the header leaves no payload; the datagram still covers
  // its whole header.
  const char* datagramEnd = input.begin + header.totalLength;
  if (datagramEnd < afterHeader.begin) datagramEnd = afterHeader.begin;
  header.payload = UText(afterHeader.begin, datagramEnd);
  return UText(datagramEnd, input.end);
}

IcmpMessage ReadIcmpMessage(UText input) {
  if (input.Length() < IcmpMessage::HeaderSize) throw BadICMPMessage();
  IcmpMessage message;
  message.type = ReadU8(input);
  message.code = ReadU8(input);
  ByteCursor::ReadBytes(input, 2);
  message.body = input;
  return message;
}

IcmpMessage ReadVerifiedIcmpMessage(UText input) {
  if (InternetChecksum(input) != 0) throw BadICMPMessage();
  return ReadIcmpMessage(input);
}

MutableUText WriteIcmpMessage(MutableUText output, const IcmpMessage& message) {
  if (output.Length() < IcmpMessage::HeaderSize + message.body.Length()) throw ICMPMessageTooLong();
  char* const start = output.begin;
  ByteCursor::WriteByte(output, message.type);
  ByteCursor::WriteByte(output, message.code);
  ByteCursor::WriteBigEndian16(output, 0);
  ByteCursor::WriteBytes(output, message.body);
  if (message.type == IcmpType::EchoRequest) {
    MutableUText checksumField(start + 2, start + 4);
    ByteCursor::WriteBigEndian16(checksumField, InternetChecksum(UText(start, output.begin)));
  }
  return output;
}

IcmpEcho ReadIcmpEcho(UText input) {
  if (input.Length() < IcmpEcho::HeaderSize) throw ICMPEchoTooShort();
  IcmpEcho echo;
  echo.identifier = ReadU16(input);
  echo.sequence = ReadU16(input);
  echo.data = input;
  return echo;
}

MutableUText WriteIcmpEcho(MutableUText output, const IcmpEcho& echo) {
  if (output.Length() < IcmpEcho::HeaderSize + echo.data.Length()) throw ICMPEchoTooLong();
  ByteCursor::WriteBigEndian16(output, echo.identifier);
  ByteCursor::WriteBigEndian16(output, echo.sequence);
  ByteCursor::WriteBytes(output, echo.data);
  return output;
}

UText ReadIcmpErrorBody(UText input) {
  if (input.Length() < 4) throw ICMPErrorTooShort();
  return UText(input.begin + 4, input.end);
}
