// The interface requests on Linux: SIOCGIFCONF gives the IPv4 records under their labels
// (v0:1), getifaddrs the IPv6 records and, from its packet entries, the index and hardware
// address of each base name the records name; those link records come first, in the order
// the names first appear. The per-record requests are the ioctls of an IPv4 datagram socket.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/interface_source.h"
#include "platform/sys/scoped_source.h"

bool HardwareAddressBytes::IsEmpty() const {
  for (std::uint32_t i = 0; i < length && i < Capacity; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

HardwareAddressBytes HardwareAddressBytes::FromBytes(const void* bytes, std::size_t length) {
  HardwareAddressBytes address;
  // Longer link-level addresses keep their first eight bytes.
  address.length = static_cast<std::uint32_t>(length < Capacity ? length : Capacity);
  std::memcpy(address.bytes, bytes, address.length);
  return address;
}

bool ReadInterfaceConfiguration(const std::function<int(ifconf&)>& request, std::vector<char>& configuration) {
  constexpr std::size_t kRecord = sizeof(ifreq);
  std::size_t size = 100 * kRecord;
  std::size_t previous = 0;
  for (bool first = true;; first = false) {
    std::vector<char> buffer(size);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(size);
    conf.ifc_buf = buffer.data();
    std::size_t length = 0;
    if (request(conf) < 0) {
      if (!first || errno != EINVAL) return false;
    } else {
      length = conf.ifc_len > 0 ? static_cast<std::size_t>(conf.ifc_len) : 0;
      if (length > size) length = size;
    }
    if ((!first && length == previous) || (length != 0 && length + kRecord <= size)) {
      buffer.resize(length);
      configuration = std::move(buffer);
      return true;
    }
    previous = length;
    size += 10 * kRecord;
  }
}

std::uint64_t SystemInterfaceFlags(unsigned linuxFlags) {
  // Up to all-multicast the two numberings agree; Linux's master and slave bits have no
  // counterpart, and its multicast bit is the system's 0x800.
  std::uint64_t flags = linuxFlags & 0x3FFu;
  if (linuxFlags & IFF_MULTICAST) flags |= InterfaceFlag::Multicast;
  return flags;
}

namespace {

std::string BaseName(const std::string& name) { return name.substr(0, name.find(':')); }

void CopyName(char (&target)[IFNAMSIZ], const std::string& name) {
  std::memset(target, 0, sizeof target);
  std::memcpy(target, name.data(), name.size() < IFNAMSIZ - 1 ? name.size() : IFNAMSIZ - 1);
}

std::string NameOf(const char* name, std::size_t capacity) { return std::string(name, strnlen(name, capacity)); }

class LinuxInterfaceRequests : public InterfaceRequests {
 public:
  explicit LinuxInterfaceRequests(int fd) : fd_(fd) {}
  ~LinuxInterfaceRequests() override { ::close(fd_); }
  LinuxInterfaceRequests(const LinuxInterfaceRequests&) = delete;
  LinuxInterfaceRequests& operator=(const LinuxInterfaceRequests&) = delete;

  bool Configuration(std::vector<InterfaceRequestRecord>& records) override {
    std::vector<char> configuration;
    auto request = [this](ifconf& conf) { return ::ioctl(fd_, SIOCGIFCONF, &conf); };
    if (!ReadInterfaceConfiguration(request, configuration)) return false;
    std::vector<InterfaceRequestRecord> addressRecords;
    for (std::size_t at = 0; at + sizeof(ifreq) <= configuration.size(); at += sizeof(ifreq)) {
      ifreq entry;
      std::memcpy(&entry, configuration.data() + at, sizeof entry);
      InterfaceRequestRecord& record = addressRecords.emplace_back();
      record.name = NameOf(entry.ifr_name, IFNAMSIZ);
      if (entry.ifr_addr.sa_family == AF_INET) {
        record.family = InterfaceFamily::IPv4;
        std::memcpy(&record.address, &entry.ifr_addr, sizeof(sockaddr_in));
      } else {
        record.family = entry.ifr_addr.sa_family;
      }
    }
    if (!ReadAddressList(addressRecords)) return false;
    records.clear();
    for (const InterfaceRequestRecord& record : addressRecords) {
      const std::string base = BaseName(record.name);
      bool listed = false;
      for (const InterfaceRequestRecord& link : records) listed = listed || link.name == base;
      if (listed) continue;
      for (const Link& link : links_) {
        if (link.name != base) continue;
        InterfaceRequestRecord& linkRecord = records.emplace_back();
        linkRecord.name = base;
        linkRecord.family = InterfaceFamily::Link;
        linkRecord.linkIndex = link.index;
        linkRecord.linkAddress = link.address;
        break;
      }
    }
    records.insert(records.end(), addressRecords.begin(), addressRecords.end());
    return true;
  }

  bool Flags(const InterfaceRequestRecord& record, std::uint64_t& flags) override {
    ifreq request = Request(record);
    if (::ioctl(fd_, SIOCGIFFLAGS, &request) < 0) return false;
    flags = SystemInterfaceFlags(static_cast<unsigned short>(request.ifr_flags));
    return true;
  }
  bool Mtu(const InterfaceRequestRecord& record, std::uint32_t& mtu) override {
    ifreq request = Request(record);
    if (::ioctl(fd_, SIOCGIFMTU, &request) < 0) return false;
    mtu = static_cast<std::uint32_t>(request.ifr_mtu);
    return true;
  }
  bool Netmask(const InterfaceRequestRecord& record, sockaddr_storage& mask) override {
    return AddressRequest(SIOCGIFNETMASK, record, mask);
  }
  bool BroadcastAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) override {
    return AddressRequest(SIOCGIFBRDADDR, record, address);
  }
  bool PeerAddress(const InterfaceRequestRecord& record, sockaddr_storage& address) override {
    if (record.family == InterfaceFamily::IPv6) {
      if (!record.peer) return false;
      address = *record.peer;
      return true;
    }
    return AddressRequest(SIOCGIFDSTADDR, record, address);
  }
  bool HardwareAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) override {
    const std::string base = BaseName(record.name);
    for (const Link& link : links_) {
      if (link.name == base && link.address.length) {
        address = link.address;
        return true;
      }
    }
    return false;
  }
  bool ArpAddressOf(const InterfaceRequestRecord& record, HardwareAddressBytes& address) override {
    if (record.family != InterfaceFamily::IPv4) return false;
    arpreq request{};
    std::memcpy(&request.arp_pa, &record.address, sizeof(sockaddr_in));
    CopyName(request.arp_dev, BaseName(record.name));
    if (::ioctl(fd_, SIOCGARP, &request) < 0 || !(request.arp_flags & ATF_COM)) return false;
    address = HardwareAddressBytes::FromBytes(request.arp_ha.sa_data, 6);
    return true;
  }

 private:
  struct Link {
    std::string name;
    std::uint32_t index = 0;
    HardwareAddressBytes address;
  };

  // The IPv6 records and the link addresses, from one reading of the address list.
  bool ReadAddressList(std::vector<InterfaceRequestRecord>& records) {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return false;
    links_.clear();
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
      if (!entry->ifa_addr || !entry->ifa_name) continue;
      const std::string name = NameOf(entry->ifa_name, IFNAMSIZ - 1);
      if (entry->ifa_addr->sa_family == AF_PACKET) {
        const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        links_.push_back({name, static_cast<std::uint32_t>(link->sll_ifindex),
                          HardwareAddressBytes::FromBytes(link->sll_addr, link->sll_halen)});
      } else if (entry->ifa_addr->sa_family == AF_INET6) {
        InterfaceRequestRecord& record = records.emplace_back();
        record.name = name;
        record.family = InterfaceFamily::IPv6;
        std::memcpy(&record.address, entry->ifa_addr, sizeof(sockaddr_in6));
        if ((entry->ifa_flags & IFF_POINTOPOINT) && entry->ifa_dstaddr &&
            entry->ifa_dstaddr->sa_family == AF_INET6) {
          sockaddr_storage peer{};
          std::memcpy(&peer, entry->ifa_dstaddr, sizeof(sockaddr_in6));
          record.peer = peer;
        }
      }
    }
    ::freeifaddrs(list);
    return true;
  }

  // A request on the record's name; its address, when it has one, picks among the addresses
  // that share a label.
  static ifreq Request(const InterfaceRequestRecord& record) {
    ifreq request{};
    CopyName(request.ifr_name, record.name);
    if (record.family == InterfaceFamily::IPv4) std::memcpy(&request.ifr_addr, &record.address, sizeof(sockaddr_in));
    return request;
  }

  bool AddressRequest(unsigned long code, const InterfaceRequestRecord& record, sockaddr_storage& result) {
    if (record.family != InterfaceFamily::IPv4) return false;
    ifreq request = Request(record);
    if (::ioctl(fd_, code, &request) < 0) return false;
    result = sockaddr_storage{};
    std::memcpy(&result, &request.ifr_addr, sizeof(sockaddr_in));
    result.ss_family = AF_INET;
    return true;
  }

  int fd_;
  std::vector<Link> links_;
};

}  // namespace

std::unique_ptr<InterfaceRequests> LinuxInterfaceSource::Open() const {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return nullptr;
  return std::make_unique<LinuxInterfaceRequests>(fd);
}

const InterfaceSource& CurrentInterfaceSource() {
  static const LinuxInterfaceSource running;
  return ScopedSource<InterfaceSource>::CurrentOr(running);
}
