// The reply is written in one pass: the SRV answers behind a header-sized gap, then the address
// records of the distinct literal addresses met, then the TTL records, and the header last,
// once the counts are known. Only owner names go through the compressor; SRV targets are
// copied in full.
#include "agent/probes/relay_records.h"

#include <algorithm>
#include <cstring>

#include "inspectors/general/encoded_text.h"
#include "text/strings/text_range_utilities.h"

namespace {

// Room for the longest label: 39 characters of IPv6, '*' and a ten-byte zone would fit below it.
constexpr std::size_t InventedLabelRoom = 40;

bool IsAllZero(const IPAddress& address) {
  const std::uint8_t* part = address.Part();
  return std::all_of(part, part + address.PartSize(), [](std::uint8_t b) { return b == 0; });
}

// Family first (IPv4 before IPv6), then the sixteen bytes, then the zone; mapped addresses are
// not taken for IPv4 here.
int CompareListed(const IPAddress& a, const IPAddress& b) {
  if (a.isIPv6 != b.isIPv6) return a.isIPv6 ? 1 : -1;
  if (const int order = std::memcmp(a.address, b.address, sizeof a.address)) return order;
  return UText::Compare(a.Zone(), b.Zone());
}

}  // namespace

IPAddress ParseHostAddress(UText host) {
  UText text = TrimWhitespace(host);
  if (text.Length() >= 2 && text.begin[0] == '[' && text.end[-1] == ']') text = UText(text.begin + 1, text.end - 1);
  // The address parser reads an empty text as 0.0.0.0; no text names no address.
  if (text.IsEmpty()) return IPAddress();
  return IPAddress::Parse(text);
}

MutableUText MakeDNSReplyFromServiceURLs::WriteInventedNameComponent(MutableUText destination,
                                                                    const IPAddress& address) {
  if (destination.Length() < InventedLabelRoom)
    throw DNSNameTooLong("MakeDNSReplyFromServiceURLs::WriteInventedNameComponent():  destination = " +
                         UText(destination.begin, destination.end).ToStdString());
  const IPAddressText text = IPAddress::Format(address, false, 0, '_', true, '*');
  const std::size_t length = std::min(text.Length(), destination.Length() - 1);
  *destination.begin++ = static_cast<char>(length);
  std::memcpy(destination.begin, text.CString(), length);
  destination.begin += length;
  return destination;
}

MakeDNSReplyFromServiceURLs::MakeDNSReplyFromServiceURLs(MutableUText& buffer, UText serviceName,
                                                         const std::vector<ServiceURLRecord>& records,
                                                         std::uint16_t defaultPort, UText inventedNameSuffix,
                                                         const IANANamedTextEncoding& encoding)
    : compressor_(buffer), suffix_(inventedNameSuffix), encoding_(encoding), owner_(), target_(), data_() {
  if (buffer.Length() < DNSMessageHeader::WireSize) throw DNSMessageHeaderTooLong();
  MutableUText writing(buffer.begin + DNSMessageHeader::WireSize, buffer.end);

  for (const ServiceURLRecord& record : records) {
    MutableUText ownerRest = WriteRelativeDNSName(MutableUText(owner_, ScratchSize), UText(record.name));
    ownerRest = WriteAbsoluteDNSName(ownerRest, serviceName);
    const DNSName owner(UText(owner_, ownerRest.begin), owner_);

    URLInfo url(UText(record.url));
    const DNSName target = WriteTarget(url, true);
    DNSServiceRecordData srv;
    srv.priority = record.priority;
    srv.weight = record.weight;
    srv.port = url.HasPort() ? static_cast<std::uint16_t>(url.Port()) : defaultPort;
    srv.target = DNSCompressedName{target.Message().begin, target.Message().end};
    const MutableUText dataRest = DNSServiceRecordData::Write(MutableUText(data_, ScratchSize), srv);
    writing = DNSRecord::WriteCompressed(writing, owner, DNSType::SRV, DNSClassIN, 0, UText(data_, dataRest.begin),
                                         compressor_);
  }

  std::sort(addresses_.begin(), addresses_.end(),
            [](const IPAddress& a, const IPAddress& b) { return CompareListed(a, b) < 0; });
  addresses_.erase(std::unique(addresses_.begin(), addresses_.end(),
                               [](const IPAddress& a, const IPAddress& b) { return CompareListed(a, b) == 0; }),
                   addresses_.end());

  std::uint16_t additional = 0;
  for (const IPAddress& address : addresses_) {
    const DNSName owner = WriteInventedName(owner_, address);
    const MutableUText dataRest = DNSIP4Or6AddressRecordData::Write(MutableUText(data_, ScratchSize), address);
    writing = DNSRecord::WriteCompressed(writing, owner, address.IsIPv6() ? DNSType::AAAA : DNSType::A, DNSClassIN,
                                         0, UText(data_, dataRest.begin), compressor_);
    ++additional;
  }
  for (const ServiceURLRecord& record : records) {
    if (record.ttl == ServiceURLRecord::NoTTL) continue;
    URLInfo url(UText(record.url));
    const DNSName target = WriteTarget(url, false);
    const MutableUText dataRest = DNSVantorTTLRecordData::Write(MutableUText(data_, ScratchSize), record.ttl);
    writing = DNSRecord::WriteCompressed(writing, target, DNSType::TXT, DNSClassIN, 0, UText(data_, dataRest.begin),
                                         compressor_);
    ++additional;
  }

  DNSMessageHeader header;
  header.qr = true;
  header.ancount = static_cast<std::uint16_t>(records.size());
  header.arcount = additional;
  DNSMessageHeader::Write(MutableUText(buffer.begin, DNSMessageHeader::WireSize), header);
  buffer.begin = writing.begin;
}

DNSName MakeDNSReplyFromServiceURLs::WriteTarget(const URLInfo& url, bool collect) {
  const UText host = url.Host();
  const IPAddress address = ParseHostAddress(host);
  if (address.IsValid() && !IsAllZero(address)) {
    if (collect) addresses_.push_back(address);
    return WriteInventedName(target_, address);
  }
  const ByteString encoded = TextToEncodedBytes(host, encoding_, InvalidCharacterAction::Substitute);
  const MutableUText rest = WriteAbsoluteDNSName(MutableUText(target_, ScratchSize), encoded.AsUText());
  return DNSName(UText(target_, rest.begin), target_);
}

DNSName MakeDNSReplyFromServiceURLs::WriteInventedName(char* scratch, const IPAddress& address) {
  MutableUText rest = WriteInventedNameComponent(MutableUText(scratch, ScratchSize), address);
  rest = WriteAbsoluteDNSName(rest, suffix_);
  return DNSName(UText(scratch, rest.begin), scratch);
}
