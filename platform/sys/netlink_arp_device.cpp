// The stand-in for the ARP device's MIB2 statistics on Linux: a put of the management request
// dumps the IPv4 routes over rtnetlink and queues the IP group, one route group with every
// route of the main and local tables in the MIB2 entry layout, and the final acknowledgement.
// Route kinds and flags follow the platform's: local routes are kind 4, broadcast routes kind
// 1, default routes kind 2; unreachable and prohibit routes reject, blackhole routes drop,
// routes that an administrator added (boot and static protocols) are static. Linux keeps no
// per-route counters: they are 0.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/mib2_stream.h"

namespace {

struct Route {
  Mib2::RouteEntryFields fields;
  unsigned char type = RTN_UNICAST;
  unsigned char prefixLength = 0;
  unsigned char protocol = 0;
  bool hasGateway = false;
};

std::uint32_t KindOf(const Route& r) {
  if (r.type == RTN_LOCAL) return Mib2::KindLocal;
  if (r.type == RTN_BROADCAST) return Mib2::KindBroadcast;
  if (r.prefixLength == 0) return Mib2::KindDefault;
  if (r.type == RTN_UNICAST && !r.hasGateway) return Mib2::KindInterface;
  return r.prefixLength == 32 ? Mib2::KindHost : Mib2::KindPrefix;
}

std::uint32_t FlagsOf(const Route& r) {
  std::uint32_t flags = Mib2::RouteUp;
  if (r.hasGateway) flags |= Mib2::RouteGateway;
  if (r.type == RTN_UNREACHABLE || r.type == RTN_PROHIBIT) flags |= Mib2::RouteReject;
  if (r.type == RTN_BLACKHOLE) flags |= Mib2::RouteBlackhole;
  if (r.protocol == RTPROT_BOOT || r.protocol == RTPROT_STATIC) flags |= Mib2::RouteStatic;
  return flags;
}

void SetMask(std::uint8_t (&mask)[4], unsigned prefixLength) {
  if (prefixLength > 32) prefixLength = 32;
  const std::uint32_t bits = prefixLength == 0 ? 0 : ~std::uint32_t{0} << (32 - prefixLength);
  for (int i = 0; i < 4; ++i) mask[i] = static_cast<std::uint8_t>(bits >> (24 - 8 * i));
}

std::string InterfaceNameOf(int index) {
  char name[IF_NAMESIZE] = {};
  return if_indextoname(static_cast<unsigned>(index), name) ? std::string(name) : std::string();
}

bool ReadAddress(const rtattr* a, std::uint8_t (&address)[4]) {
  if (RTA_PAYLOAD(a) < 4) return false;
  std::memcpy(address, RTA_DATA(a), 4);
  return true;
}

void Complete(Route& route) {
  SetMask(route.fields.mask, route.prefixLength);
  route.fields.kind = KindOf(route);
  route.fields.flags = FlagsOf(route);
}

// The routes of one route message of the dump: one, or one per next hop of a multipath route;
// none for routes of other tables or families.
void ReadRoutes(const nlmsghdr* header, std::vector<Route>& routes) {
  if (header->nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg))) return;
  const auto* message = static_cast<const rtmsg*>(NLMSG_DATA(header));
  if (message->rtm_family != AF_INET) return;
  Route route;
  std::uint32_t table = message->rtm_table;
  const rtattr* multipath = nullptr;
  int length = static_cast<int>(RTM_PAYLOAD(header));
  for (const rtattr* a = RTM_RTA(message); RTA_OK(a, length); a = RTA_NEXT(a, length)) {
    switch (a->rta_type) {
      case RTA_TABLE:
        if (RTA_PAYLOAD(a) >= 4) std::memcpy(&table, RTA_DATA(a), 4);
        break;
      case RTA_DST:
        ReadAddress(a, route.fields.destination);
        break;
      case RTA_GATEWAY:
        route.hasGateway = ReadAddress(a, route.fields.nextHop) || route.hasGateway;
        break;
      case RTA_OIF:
        if (RTA_PAYLOAD(a) >= 4) {
          int index = 0;
          std::memcpy(&index, RTA_DATA(a), 4);
          route.fields.interfaceName = InterfaceNameOf(index);
        }
        break;
      case RTA_MULTIPATH:
        multipath = a;
        break;
      default:
        break;
    }
  }
  if (table != RT_TABLE_MAIN && table != RT_TABLE_LOCAL) return;
  route.type = message->rtm_type;
  route.prefixLength = message->rtm_dst_len;
  route.protocol = message->rtm_protocol;
  if (!multipath) {
    Complete(route);
    routes.push_back(std::move(route));
    return;
  }
  // Each next hop carries its own device and gateway.
  int hopsLength = static_cast<int>(RTA_PAYLOAD(multipath));
  for (const auto* hop = static_cast<const rtnexthop*>(RTA_DATA(multipath)); RTNH_OK(hop, hopsLength);
       hopsLength -= RTNH_ALIGN(hop->rtnh_len), hop = RTNH_NEXT(hop)) {
    Route path = route;
    path.fields.interfaceName = InterfaceNameOf(hop->rtnh_ifindex);
    int attributesLength = static_cast<int>(hop->rtnh_len) - static_cast<int>(RTNH_LENGTH(0));
    for (const rtattr* a = RTNH_DATA(hop); RTA_OK(a, attributesLength); a = RTA_NEXT(a, attributesLength)) {
      if (a->rta_type == RTA_GATEWAY) path.hasGateway = ReadAddress(a, path.fields.nextHop) || path.hasGateway;
    }
    Complete(path);
    routes.push_back(std::move(path));
  }
}

// A dump that the kernel marks interrupted (the table changed while it was read) is read
// again; a table that keeps changing gives up after this many dumps.
constexpr int kDumpAttempts = 4;

enum class DumpResult { Complete, Interrupted, Failed };

// The routes of one dump, in the kernel's order, read through to its end; Failed with `error`
// when netlink fails.
DumpResult DumpRoutes(int fd, std::vector<Route>& routes, int& error) {
  struct {
    nlmsghdr header;
    rtmsg message;
  } request{};
  request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
  request.header.nlmsg_type = RTM_GETROUTE;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = 1;
  request.message.rtm_family = AF_INET;
  while (::send(fd, &request, request.header.nlmsg_len, 0) < 0) {
    if (errno != EINTR) {
      error = errno;
      return DumpResult::Failed;
    }
  }
  bool interrupted = false;
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t received = ::recv(fd, buffer.data(), buffer.size(), 0);
    if (received < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return DumpResult::Failed;
    }
    int length = static_cast<int>(received);
    if (length == 0) return interrupted ? DumpResult::Interrupted : DumpResult::Complete;
    for (auto* h = reinterpret_cast<const nlmsghdr*>(buffer.data()); NLMSG_OK(h, length); h = NLMSG_NEXT(h, length)) {
      // The kernel marks any message of the dump, its end included.
      if (h->nlmsg_flags & NLM_F_DUMP_INTR) interrupted = true;
      if (h->nlmsg_type == NLMSG_DONE) return interrupted ? DumpResult::Interrupted : DumpResult::Complete;
      if (h->nlmsg_type == NLMSG_ERROR) {
        const auto* failure = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
        error = failure->error ? -failure->error : EIO;
        return DumpResult::Failed;
      }
      if (h->nlmsg_type == RTM_NEWROUTE) ReadRoutes(h, routes);
    }
  }
}

// The routes of a dump that no change of the table interrupted; false with `error`.
bool ReadRouteTable(int fd, std::vector<Route>& routes, int& error) {
  for (int attempt = 0; attempt < kDumpAttempts; ++attempt) {
    routes.clear();
    switch (DumpRoutes(fd, routes, error)) {
      case DumpResult::Complete:
        return true;
      case DumpResult::Failed:
        return false;
      case DumpResult::Interrupted:
        break;
    }
  }
  routes.clear();
  error = EAGAIN;
  return false;
}

class NetlinkArpDevice : public QueuedStreamDevice {
 public:
  explicit NetlinkArpDevice(int fd) : fd_(fd) {}
  ~NetlinkArpDevice() override { ::close(fd_); }
  NetlinkArpDevice(const NetlinkArpDevice&) = delete;
  NetlinkArpDevice& operator=(const NetlinkArpDevice&) = delete;

  int PutMessage(const StreamBuffer* control, const StreamBuffer*, int, int& error) override {
    if (!control || control->length < static_cast<int>(Mib2::RequestSize) ||
        Mib2::ReadWord(control->buffer + Mib2::PrimitiveOffset) != Mib2::OptionManagementRequest) {
      error = EINVAL;
      return -1;
    }
    std::vector<Route> routes;
    if (!ReadRouteTable(fd_, routes, error)) return -1;
    std::string entries;
    for (const Route& r : routes) entries += Mib2::RouteEntry(r.fields);
    const std::string ip = Mib2::IPGroupData(Mib2::MinimumRouteEntrySize);
    replies_.clear();
    replies_.push_back({Ack(Mib2::IPGroup, ip.size()), ip});
    // No routes, no route group: a group shorter than one entry would be malformed.
    if (!entries.empty()) replies_.push_back({Ack(Mib2::IPRouteGroup, entries.size()), entries});
    replies_.push_back({Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, 0, 0, 0), {}});
    return 0;
  }

 private:
  static std::string Ack(std::uint32_t name, std::size_t length) {
    return Mib2::Control(Mib2::OptionManagementAck, Mib2::Success, Mib2::IPLevel, name,
                         static_cast<std::uint32_t>(length));
  }

  int fd_;
};

}  // namespace

// Netlink stands in for the device wherever its path leads.
std::unique_ptr<StreamDevice> NetlinkArpDevices::Open(const std::string&, int& error) const {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  return NetlinkArpDeviceOver(fd);
}

std::unique_ptr<StreamDevice> NetlinkArpDeviceOver(int fd) { return std::make_unique<NetlinkArpDevice>(fd); }
