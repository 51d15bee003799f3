// The interface source of tests: the configuration is the records of the interfaces set, and
// each request answers from the interface its record names.
#include <netinet/in.h>

#include <cstring>

#include "platform/sys/interface_source.h"

namespace {

bool SameAddress(const InterfaceRequestRecord& a, const InterfaceRequestRecord& b) {
  if (a.family == InterfaceFamily::IPv4) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in&>(a.address).sin_addr,
                       &reinterpret_cast<const sockaddr_in&>(b.address).sin_addr, sizeof(in_addr)) == 0;
  }
  if (a.family == InterfaceFamily::IPv6) {
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a.address).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b.address).sin6_addr, sizeof(in6_addr)) == 0;
  }
  return true;
}

class FixedInterfaceRequests : public InterfaceRequests {
 public:
  explicit FixedInterfaceRequests(const FixedInterfaceSource& source) : source_(source) {}

  bool Configuration(std::vector<InterfaceRequestRecord>& records) override {
    if (source_.configurationFails) return false;
    records.clear();
    for (const FixedInterfaceSource::Interface& i : source_.interfaces) records.push_back(i.record);
    return true;
  }
  bool Flags(const InterfaceRequestRecord& record, std::uint64_t& flags) override {
    const auto* i = source_.Find(record);
    if (!i || i->flagsFail) return false;
    flags = i->flags;
    return true;
  }
  bool Mtu(const InterfaceRequestRecord& record, std::uint32_t& mtu) override {
    const auto* i = source_.Find(record);
    if (!i) return false;
    mtu = i->mtu;
    return true;
  }
  bool Netmask(const InterfaceRequestRecord& record, sockaddr_storage& mask) override {
    return Answer(record, &FixedInterfaceSource::Interface::netmask, mask);
  }
  bool BroadcastAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) override {
    return Answer(record, &FixedInterfaceSource::Interface::broadcast, address);
  }
  bool PeerAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) override {
    return Answer(record, &FixedInterfaceSource::Interface::peer, address);
  }
  bool HardwareAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) override {
    return Answer(record, &FixedInterfaceSource::Interface::hardware, address);
  }
  bool ArpAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) override {
    return Answer(record, &FixedInterfaceSource::Interface::arp, address);
  }

 private:
  template <typename T>
  bool Answer(const InterfaceRequestRecord& record, std::optional<T> FixedInterfaceSource::Interface::*field,
              T& out) {
    const auto* i = source_.Find(record);
    if (!i || !(i->*field)) return false;
    out = *(i->*field);
    return true;
  }

  const FixedInterfaceSource& source_;
};

}  // namespace

const FixedInterfaceSource::Interface* FixedInterfaceSource::Find(const InterfaceRequestRecord& record) const {
  for (const Interface& i : interfaces) {
    if (i.record.name == record.name && i.record.family == record.family && SameAddress(i.record, record)) return &i;
  }
  return nullptr;
}

std::unique_ptr<InterfaceRequests> FixedInterfaceSource::Open() const {
  if (openFails) return nullptr;
  return std::make_unique<FixedInterfaceRequests>(*this);
}
