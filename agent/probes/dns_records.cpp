// Every reader checks the whole fixed part before it takes a field, and every writer checks
// that the whole item fits before it writes, so a failure names the element, not a field.
#include "agent/probes/dns_records.h"

#include <cstring>

#include "platform/files/byte_cursor.h"

namespace {

constexpr std::size_t MaxRDataLength = 0xFFFF;
constexpr char TTLPrefix[] = "\x0BVantorTTL=";
constexpr std::size_t TTLPrefixLength = sizeof TTLPrefix - 1;

std::uint16_t Bit(bool flag, int position) { return static_cast<std::uint16_t>((flag ? 1u : 0u) << position); }

std::uint16_t ReadU16(UText& cursor) {
  std::uint16_t value = 0;
  ByteCursor::ReadBigEndianU16(cursor, value);
  return value;
}

// The fixed part of a record after its owner name.
MutableUText WriteRecordFields(MutableUText destination, std::uint16_t type, std::uint16_t recordClass,
                               std::uint32_t ttl, UText rdata) {
  if (rdata.Length() > MaxRDataLength || destination.Length() < 10 + rdata.Length()) throw DNSRecordTooLong();
  ByteCursor::WriteBigEndian16(destination, type);
  ByteCursor::WriteBigEndian16(destination, recordClass);
  ByteCursor::WriteBigEndian32(destination, ttl);
  ByteCursor::WriteBigEndian16(destination, static_cast<std::uint16_t>(rdata.Length()));
  ByteCursor::WriteBytes(destination, rdata);
  return destination;
}

}  // namespace

UText DNSMessageHeader::Read(UText range, DNSMessageHeader& header) {
  if (range.Length() < WireSize) throw BadDNSMessageHeader();
  header.id = ReadU16(range);
  const std::uint16_t flags = ReadU16(range);
  header.qr = (flags >> 15) & 1;
  header.opcode = static_cast<std::uint8_t>((flags >> 11) & 0xF);
  header.aa = (flags >> 10) & 1;
  header.tc = (flags >> 9) & 1;
  header.rd = (flags >> 8) & 1;
  header.ra = (flags >> 7) & 1;
  header.rcode = static_cast<std::uint8_t>(flags & 0xF);
  header.qdcount = ReadU16(range);
  header.ancount = ReadU16(range);
  header.nscount = ReadU16(range);
  header.arcount = ReadU16(range);
  return range;
}

MutableUText DNSMessageHeader::Write(MutableUText destination, const DNSMessageHeader& header) {
  if (destination.Length() < WireSize) throw DNSMessageHeaderTooLong();
  const auto flags = static_cast<std::uint16_t>(Bit(header.qr, 15) | ((header.opcode & 0xFu) << 11) |
                                                Bit(header.aa, 10) | Bit(header.tc, 9) | Bit(header.rd, 8) |
                                                Bit(header.ra, 7) | (header.rcode & 0xFu));
  ByteCursor::WriteBigEndian16(destination, header.id);
  ByteCursor::WriteBigEndian16(destination, flags);
  ByteCursor::WriteBigEndian16(destination, header.qdcount);
  ByteCursor::WriteBigEndian16(destination, header.ancount);
  ByteCursor::WriteBigEndian16(destination, header.nscount);
  ByteCursor::WriteBigEndian16(destination, header.arcount);
  return destination;
}

UText DNSQuestion::Read(UText range, DNSQuestion& question) {
  range = DNSCompressedName::Read(range, question.name);
  if (range.Length() < 4) throw BadDNSQuestion();
  question.qtype = ReadU16(range);
  question.qclass = ReadU16(range);
  return range;
}

MutableUText DNSQuestion::Write(MutableUText destination, const DNSQuestion& question) {
  if (destination.Length() < question.WireSize()) throw DNSQuestionTooLong();
  destination = DNSCompressedName::Write(destination, question.name);
  ByteCursor::WriteBigEndian16(destination, question.qtype);
  ByteCursor::WriteBigEndian16(destination, question.qclass);
  return destination;
}

MutableUText DNSQuestion::WriteCompressed(MutableUText destination, const DNSName& name, std::uint16_t qtype,
                                          std::uint16_t qclass, DNSNameCompressor& compressor) {
  destination = compressor.Compress(destination, name, MaxDNSNameLabels + 1);
  if (destination.Length() < 4) throw DNSQuestionTooLong();
  ByteCursor::WriteBigEndian16(destination, qtype);
  ByteCursor::WriteBigEndian16(destination, qclass);
  return destination;
}

UText DNSRecord::Read(UText range, DNSRecord& record) {
  range = DNSCompressedName::Read(range, record.name);
  if (range.Length() < 10) throw BadDNSRecord();
  record.type = ReadU16(range);
  record.recordClass = ReadU16(range);
  ByteCursor::ReadBigEndianU32(range, record.ttl);
  const std::uint16_t length = ReadU16(range);
  if (range.Length() < length) throw BadDNSRecord();
  record.rdata = ByteCursor::ReadBytes(range, length);
  return range;
}

MutableUText DNSRecord::Write(MutableUText destination, const DNSRecord& record) {
  if (record.rdata.Length() > MaxRDataLength || destination.Length() < record.WireSize()) throw DNSRecordTooLong();
  destination = DNSCompressedName::Write(destination, record.name);
  return WriteRecordFields(destination, record.type, record.recordClass, record.ttl, record.rdata);
}

MutableUText DNSRecord::WriteCompressed(MutableUText destination, const DNSName& owner, std::uint16_t type,
                                        std::uint16_t recordClass, std::uint32_t ttl, UText rdata,
                                        DNSNameCompressor& compressor) {
  destination = compressor.Compress(destination, owner, MaxDNSNameLabels + 1);
  return WriteRecordFields(destination, type, recordClass, ttl, rdata);
}

UText DNSServiceRecordData::Read(UText rdata, DNSServiceRecordData& srv) {
  if (rdata.Length() < 6) throw BadDNSServiceRecordData();
  srv.priority = ReadU16(rdata);
  srv.weight = ReadU16(rdata);
  srv.port = ReadU16(rdata);
  return DNSCompressedName::Read(rdata, srv.target);
}

MutableUText DNSServiceRecordData::Write(MutableUText destination, const DNSServiceRecordData& srv) {
  if (destination.Length() < srv.WireSize()) throw DNSServiceRecordDataTooLong();
  ByteCursor::WriteBigEndian16(destination, srv.priority);
  ByteCursor::WriteBigEndian16(destination, srv.weight);
  ByteCursor::WriteBigEndian16(destination, srv.port);
  return DNSCompressedName::Write(destination, srv.target);
}

namespace DNSIP4Or6AddressRecordData {

// Longer data are accepted; only the address's own bytes are taken.
UText Read(UText rdata, IPAddress& address) {
  if (rdata.IsEmpty() || rdata.Length() < address.PartSize()) throw BadDNSIP4Or6AddressRecordData();
  return IPAddress::ReadBytes(rdata, address);
}

MutableUText Write(MutableUText destination, const IPAddress& address) {
  if (destination.Length() < address.PartSize()) throw DNSIP4Or6AddressRecordDataTooLong();
  return IPAddress::WriteBytes(destination, address);
}

}  // namespace DNSIP4Or6AddressRecordData

namespace DNSVantorTTLRecordData {

bool IsValid(UText rdata) {
  return rdata.Length() > TTLPrefixLength && std::memcmp(rdata.begin, TTLPrefix, TTLPrefixLength) == 0;
}

UText Read(UText rdata, std::uint8_t& value) {
  if (!IsValid(rdata)) throw BadDNSVantorTTLRecordData();
  value = static_cast<std::uint8_t>(rdata.begin[TTLPrefixLength]);
  return UText(rdata.begin + WireSize, rdata.end);
}

MutableUText Write(MutableUText destination, std::uint8_t value) {
  if (destination.Length() < WireSize) throw DNSVantorTTLRecordDataTooLong();
  ByteCursor::WriteBytes(destination, UText(TTLPrefix, TTLPrefixLength));
  ByteCursor::WriteByte(destination, value);
  return destination;
}

}  // namespace DNSVantorTTLRecordData
