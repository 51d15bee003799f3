// The reply is read once into three lists of entries whose names stay cursors into the reply:
// address records and TTL records sorted by owner so that each SRV target finds its own by
// bisection, and the SRV records of the service in reply order. Targets the reply has no
// addresses for are looked up last, one blocking lookup each.
#include "agent/probes/host_candidates.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "agent/probes/dns_records.h"
#include "platform/net/host_resolver.h"
#include "relevance/datetime/date_time.h"
#include "text/charset/client_transcode.h"

namespace {

constexpr std::int64_t MicrosecondsPerSecond = 1000000;
// How long an address from the system resolver is taken to hold.
constexpr std::int64_t ResolvedAddressLifetime = 3600 * MicrosecondsPerSecond;

struct AddressEntry {
  DNSName owner;
  IPAddress address;
  std::int64_t expiry;
};

struct ServiceEntry {
  DNSName owner;
  DNSName target;
  std::uint16_t port;
  std::uint16_t priority;
  std::uint16_t weight;
  std::int64_t expiry;
};

struct TTLEntry {
  DNSName owner;
  std::uint8_t value;
  std::int64_t expiry;
};

// Orders entries by owner, and entries against a name, for sorting and bisection.
struct ByOwner {
  template <typename Entry>
  bool operator()(const Entry& a, const Entry& b) const {
    return a.owner < b.owner;
  }
  template <typename Entry>
  bool operator()(const Entry& entry, const DNSName& name) const {
    return entry.owner < name;
  }
  template <typename Entry>
  bool operator()(const DNSName& name, const Entry& entry) const {
    return name < entry.owner;
  }
};

std::int64_t ExpiryAfter(std::int64_t now, std::uint32_t ttlSeconds) {
  return now + static_cast<std::int64_t>(ttlSeconds) * MicrosecondsPerSecond;
}

// The smallest TTL value recorded for `target`; a recorded 0 still lets one hop through.
std::uint8_t MaxTTLOf(const std::vector<TTLEntry>& ttls, const DNSName& target) {
  const auto [first, last] = std::equal_range(ttls.begin(), ttls.end(), target, ByOwner{});
  if (first == last) return HostCandidate::NoMaxTTL;
  const std::uint8_t smallest =
      std::min_element(first, last, [](const TTLEntry& a, const TTLEntry& b) { return a.value < b.value; })->value;
  return smallest == 0 ? 1 : smallest;
}

HostCandidate CandidateOf(const ServiceEntry& service, const IPAddress& address, std::int64_t expiry) {
  HostCandidate candidate;
  candidate.Expiry = expiry;
  candidate.Address = address;
  candidate.Port = service.port;
  candidate.Priority = service.priority;
  candidate.Weight = service.weight;
  return candidate;
}

}  // namespace

HostCandidate::HostCandidate() {
  for (IPAddress& hop : Hops) hop = IPAddress::V4(0, 0, 0, 0);
}

std::vector<HostCandidate> ParseDNSReplyIntoHostCandidates(UText serviceName, UText inventedNameSuffix, UText reply,
                                                           std::int64_t now, AddressFamilyMode preference,
                                                           std::set<std::string>& unresolved,
                                                           Interruptor& interruptor) {
  DNSMessageHeader header;
  UText rest = DNSMessageHeader::Read(reply, header);
  if (!header.qr || header.tc || header.rcode != 0) throw BadDNSReply();
  for (unsigned i = 0; i < header.qdcount; ++i) {
    DNSQuestion question;
    rest = DNSQuestion::Read(rest, question);
  }

  std::vector<AddressEntry> addresses;
  std::vector<ServiceEntry> services;
  std::vector<TTLEntry> ttls;
  const unsigned recordCount = unsigned{header.ancount} + header.nscount + header.arcount;
  for (unsigned i = 0; i < recordCount; ++i) {
    DNSRecord record;
    rest = DNSRecord::Read(rest, record);
    if (record.recordClass != DNSClassIN) continue;
    const std::int64_t expiry = ExpiryAfter(now, record.ttl);
    switch (record.type) {
      case DNSType::A:
      case DNSType::AAAA: {
        AddressEntry entry{DNSName(reply, record.name.start), IPAddress(), expiry};
        entry.address.isIPv6 = record.type == DNSType::AAAA;
        DNSIP4Or6AddressRecordData::Read(record.rdata, entry.address);
        addresses.push_back(entry);
        break;
      }
      case DNSType::SRV: {
        if (serviceName.IsEmpty()) break;
        const DNSName owner(reply, record.name.start);
        if (!owner.EqualsText(serviceName)) break;
        DNSServiceRecordData srv;
        DNSServiceRecordData::Read(record.rdata, srv);
        services.push_back({owner, DNSName(reply, srv.target.start), srv.port, srv.priority, srv.weight, expiry});
        break;
      }
      case DNSType::TXT: {
        if (!DNSVantorTTLRecordData::IsValid(record.rdata)) break;
        TTLEntry entry{DNSName(reply, record.name.start), 0, expiry};
        DNSVantorTTLRecordData::Read(record.rdata, entry.value);
        ttls.push_back(entry);
        break;
      }
      default:
        break;
    }
  }
  std::stable_sort(addresses.begin(), addresses.end(), ByOwner{});
  std::stable_sort(ttls.begin(), ttls.end(), ByOwner{});

  std::vector<HostCandidate> candidates;
  std::vector<const ServiceEntry*> toResolve;
  for (const ServiceEntry& service : services) {
    const auto [first, last] = std::equal_range(addresses.begin(), addresses.end(), service.target, ByOwner{});
    if (first == last) {
      toResolve.push_back(&service);
      continue;
    }
    UTF8String name = service.target.MakeUString(LocalTextEncoding());
    // A name made from the address says nothing the address does not.
    if (!inventedNameSuffix.IsEmpty() && UText::EndsWith(name.AsUText(), inventedNameSuffix)) name = UTF8String();
    const std::uint8_t maxTTL = MaxTTLOf(ttls, service.target);
    for (auto entry = first; entry != last; ++entry) {
      HostCandidate candidate = CandidateOf(service, entry->address, std::min(service.expiry, entry->expiry));
      candidate.Name = name;
      candidate.MaxTTL = maxTTL;
      candidates.push_back(std::move(candidate));
    }
  }

  for (auto kept = toResolve.rbegin(); kept != toResolve.rend(); ++kept) {
    const ServiceEntry& service = **kept;
    interruptor.CheckInterrupt();
    const UTF8String name = service.target.MakeUString(LocalTextEncoding());
    const std::vector<IPAddress> resolved = ResolveTargetAddresses(name.AsUText(), preference);
    if (resolved.empty()) {
      unresolved.insert(service.target.Label().ToStdString());
      continue;
    }
    const std::int64_t expiry = std::min(service.expiry, CurrentTimeValue() + ResolvedAddressLifetime);
    for (const IPAddress& address : resolved) {
      HostCandidate candidate = CandidateOf(service, address, expiry);
      candidate.Name = name;
      candidates.push_back(std::move(candidate));
    }
  }
  return candidates;
}

std::vector<HostCandidate> ResolveHostCandidates(UText serviceName, UText inventedNameSuffix, UText reply,
                                                 std::int64_t now, AddressFamilyMode preference,
                                                 Interruptor& interruptor) {
  std::set<std::string> unresolved;
  return ParseDNSReplyIntoHostCandidates(serviceName, inventedNameSuffix, reply, now, preference, unresolved,
                                         interruptor);
}

std::vector<IPAddress> ResolveTargetAddresses(UText host, AddressFamilyMode preference) {
  UText name = host;
  if (!name.IsEmpty() && name.end[-1] == '.') --name.end;
  std::vector<IPAddress> found;
  // The root target means the service is not offered; the resolver would take an empty host
  // for the loopback address.
  if (name.IsEmpty()) return found;
  HostResolver resolver(name, 0, preference, false, 0, IPPROTO_TCP, SOCK_STREAM);
  SocketAddressList* results = nullptr;
  while (ResolveHostAddresses(resolver, results, true).family != 0) {
    for (const SocketAddress* address = results->First(); address; address = SocketAddressList::Next(address))
      found.push_back(IPAddress::FromSocketAddress(address->Address()));
  }
  return found;
}
