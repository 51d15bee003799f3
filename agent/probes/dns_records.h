// The fixed parts of DNS-format messages: the 12-byte header, questions, resource records and
// the record data relay lists use (SRV, A and AAAA, and the one-byte TTL carried in a TXT
// record behind "VantorTTL="). Readers take the range still to be read and return what follows;
// writers take the free destination and return what is still free. Fields are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

#include "agent/probes/dns_name.h"
#include "platform/net/ip_address.h"

namespace DNSType {
inline constexpr std::uint16_t A = 1;
inline constexpr std::uint16_t TXT = 16;
inline constexpr std::uint16_t AAAA = 28;
inline constexpr std::uint16_t SRV = 33;
}  // namespace DNSType
inline constexpr std::uint16_t DNSClassIN = 1;

struct DNSMessageHeader {
  static constexpr std::size_t WireSize = 12;

  std::uint16_t id = 0;
  bool qr = false;
  std::uint8_t opcode = 0;
  bool aa = false;
  bool tc = false;
  bool rd = false;
  bool ra = false;
  std::uint8_t rcode = 0;
  std::uint16_t qdcount = 0;
  std::uint16_t ancount = 0;
  std::uint16_t nscount = 0;
  std::uint16_t arcount = 0;

  static UText Read(UText range, DNSMessageHeader& header);
  static MutableUText Write(MutableUText destination, const DNSMessageHeader& header);
};

struct DNSQuestion {
  DNSCompressedName name;
  std::uint16_t qtype = 0;
  std::uint16_t qclass = 0;

  std::size_t WireSize() const { return name.Size() + 4; }
  static UText Read(UText range, DNSQuestion& question);
  static MutableUText Write(MutableUText destination, const DNSQuestion& question);
  static MutableUText WriteCompressed(MutableUText destination, const DNSName& name, std::uint16_t qtype,
                                      std::uint16_t qclass, DNSNameCompressor& compressor);
};

struct DNSRecord {
  DNSCompressedName name;
  std::uint16_t type = 0;
  std::uint16_t recordClass = 0;
  std::uint32_t ttl = 0;
  UText rdata;

  std::size_t WireSize() const { return name.Size() + 10 + rdata.Length(); }
  static UText Read(UText range, DNSRecord& record);
  static MutableUText Write(MutableUText destination, const DNSRecord& record);
  static MutableUText WriteCompressed(MutableUText destination, const DNSName& owner, std::uint16_t type,
                                      std::uint16_t recordClass, std::uint32_t ttl, UText rdata,
                                      DNSNameCompressor& compressor);
};

struct DNSServiceRecordData {
  std::uint16_t priority = 0;
  std::uint16_t weight = 0;
  std::uint16_t port = 0;
  DNSCompressedName target;

  std::size_t WireSize() const { return target.Size() + 6; }
  static UText Read(UText rdata, DNSServiceRecordData& srv);
  static MutableUText Write(MutableUText destination, const DNSServiceRecordData& srv);
};

// A or AAAA data: the address's IPv6 flag, set by the caller before a read, decides the size.
namespace DNSIP4Or6AddressRecordData {
UText Read(UText rdata, IPAddress& address);
MutableUText Write(MutableUText destination, const IPAddress& address);
}  // namespace DNSIP4Or6AddressRecordData

// TXT data of exactly 12 bytes: the character-string length 11, "VantorTTL=", the raw value.
namespace DNSVantorTTLRecordData {
inline constexpr std::size_t WireSize = 12;
bool IsValid(UText rdata);
UText Read(UText rdata, std::uint8_t& value);
MutableUText Write(MutableUText destination, std::uint8_t value);
}  // namespace DNSVantorTTLRecordData
