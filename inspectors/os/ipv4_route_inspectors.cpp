// The IPv4 routing table inspectors: "ipv4 routing table" reads the table now, its routes are
// listed with or without the broadcast, local and cache entries, and each route gives its
// destination, gateway, mask, interface, counters and seventeen flags. The reader's failures
// become texted inspector errors.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/os/solaris_mib2.h"
#include "platform/exceptions/error_number_text.h"
#include "platform/net/ip_address.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/inspector_string.h"

namespace {

using namespace EvaluatorAdapters;

class RoutingTableError : public InspectorDefinedError {
 public:
  explicit RoutingTableError(std::string text) : text_(std::move(text)) {}
  UText GetErrorText() const override { return UText(text_); }
  UText GetMessage() const override { return GetErrorText(); }

 private:
  std::string text_;
};

#define TVK_ROUTING_TABLE_ERROR(Name) \
  struct Name : RoutingTableError {   \
    using RoutingTableError::RoutingTableError; \
  }
TVK_ROUTING_TABLE_ERROR(MIBDevOpenFailure);
TVK_ROUTING_TABLE_ERROR(MIBPutmsgFailure);
TVK_ROUTING_TABLE_ERROR(MIBGetmsgFailure);
TVK_ROUTING_TABLE_ERROR(MIBGetmsgErrorACK);
TVK_ROUTING_TABLE_ERROR(MIBGetmsgBadResponse);
TVK_ROUTING_TABLE_ERROR(BadMIB_IPRouteEntrySizeInfo);
TVK_ROUTING_TABLE_ERROR(NoMIB_IPRouteEntrySizeInfo);
TVK_ROUTING_TABLE_ERROR(BadMIB_IPRouteEntryDataSize);
#undef TVK_ROUTING_TABLE_ERROR

using RoutingTable = std::vector<IPv4RouteRecord>;

std::string Unsigned(int n) { return std::to_string(static_cast<std::uint32_t>(n)); }

RoutingTable ReadIPv4RoutingTable() {
  using Mib = SolarisMIB2Iterator;
  using Routes = SolarisMIB2_IPV4RouteIterator;
  RoutingTable table;
  try {
    ReadIPv4Routes(table);
  } catch (const Mib::MIB_FDOpenFailed& e) {
    throw MIBDevOpenFailure("Can not open /dev/arp: " + ErrorNumberText(e.error));
  } catch (const Mib::PutmsgFailed& e) {
    throw MIBPutmsgFailure("putmsg() system call failed: " + ErrorNumberText(e.error));
  } catch (const Mib::FirstGetmsgReturnedError& e) {
    throw MIBGetmsgFailure("first getmsg() system call (control part) failed: " + ErrorNumberText(e.error));
  } catch (const Mib::SecondGetmsgReturnedError& e) {
    throw MIBGetmsgFailure("second getmsg() system call (data part) failed: " + ErrorNumberText(e.error));
  } catch (const Mib::GetmsgSentErrorAck&) {
    throw MIBGetmsgErrorACK("getmsg() system call replied with error ACK");
  } catch (const Mib::GetmsgErrorResponse& e) {
    throw MIBGetmsgBadResponse("bad response from getmsg() system call (ret: " + Unsigned(e.result) +
                               "strbufLen: " + Unsigned(e.controlLength) + "primType: " + Unsigned(e.primitiveType) +
                               "mgmtFlags: " + Unsigned(e.managementFlags) + ")");
  } catch (const Routes::BadIPRouteEntrySizeInfo&) {
    throw BadMIB_IPRouteEntrySizeInfo("bad MIB IP route entry size information");
  } catch (const Routes::NoIPRouteEntrySizeInfo&) {
    throw NoMIB_IPRouteEntrySizeInfo("missing MIB IP route entry size information");
  } catch (const Routes::BadMIBRouteDataSize&) {
    throw BadMIB_IPRouteEntryDataSize("bad MIB IP route entry data size");
  }
  return table;
}

// The routes one at a time, as copies; `Filtered` skips broadcast, local and cache routes.
template <bool Filtered>
struct Routes {
  static void Start(std::uint32_t& index, void*, void*) { index = 0; }
  static int Step(void* result, std::uint32_t& index, void*, void* object) {
    const RoutingTable& table = ValueOf<RoutingTable>(object);
    constexpr std::uint32_t skipped = RouteFlag::Broadcast | RouteFlag::Local | RouteFlag::Cache;
    if (Filtered) {
      while (index < table.size() && (table[index].flags & skipped)) ++index;
    }
    if (index >= table.size()) throw NoSuchObject();
    new (result) IPv4RouteRecord(table[index++]);
    return 1;
  }
  using Steps = PluralSteps<std::uint32_t, Start, nullptr, Step>;
};

IPAddress AddressOf(const std::uint8_t (&bytes)[4]) { return IPAddress::V4(bytes[0], bytes[1], bytes[2], bytes[3]); }
IPAddress Destination(const IPv4RouteRecord& r) { return AddressOf(r.destination); }
IPAddress Gateway(const IPv4RouteRecord& r) { return AddressOf(r.gateway); }
IPAddress Mask(const IPv4RouteRecord& r) { return AddressOf(r.mask); }
inspector_string Interface(const IPv4RouteRecord& r) {
  return inspector_string::FromNormalized(UText(r.interfaceName));
}
std::int64_t ReferenceCount(const IPv4RouteRecord& r) { return r.referenceCount; }
std::int64_t UseCount(const IPv4RouteRecord& r) { return r.useCount; }

template <std::uint32_t Bit>
bool FlagOf(const IPv4RouteRecord& r) {
  return (r.flags & Bit) != 0;
}

struct RoutingTableFile {
  StaticRegistrations<2, 26> r;

  RoutingTableFile() {
    const char* table = "ipv4 routing table";
    const char* route = "ipv4 route";
    const char* v4 = "ipv4 address";
    const char* b = "boolean";
    const KeyCallback none = NoCacheHook;
    r.Type(table, sizeof(RoutingTable), nullptr, nullptr, DestroyValue<RoutingTable>);
    r.Type(route, sizeof(IPv4RouteRecord), nullptr, nullptr, DestroyValue<IPv4RouteRecord>);
    r.Property(table, "ipv4 routing tables", "", "", table, World<&ReadIPv4RoutingTable>, nullptr, none);
    Routes<true>::Steps::Register(r, "route", "routes", "", table, route);
    Routes<false>::Steps::Register(r, "all route", "all routes", "", table, route);
    r.Property("destination", "destinations", "", route, v4, OfDirectObject<&Destination>, nullptr, none);
    r.Property("gateway", "gateways", "", route, v4, OfDirectObject<&Gateway>, nullptr, none);
    r.Property("mask", "masks", "", route, v4, OfDirectObject<&Mask>, nullptr, none);
    r.Property("interface", "interfaces", "", route, "string", OfDirectObject<&Interface>, nullptr, none);
    r.Property("reference count", "reference counts", "", route, "integer", OfDirectObject<&ReferenceCount>, nullptr,
               none);
    r.Property("use count", "use counts", "", route, "integer", OfDirectObject<&UseCount>, nullptr, none);
    auto flag = [&](const char* singular, const char* plural, PropertyCallback evaluate) {
      r.Property(singular, plural, "", route, b, evaluate, nullptr, none);
    };
    flag("up flag", "up flags", OfDirectObject<&FlagOf<RouteFlag::Up>>);
    flag("gateway flag", "gateway flags", OfDirectObject<&FlagOf<RouteFlag::Gateway>>);
    flag("host flag", "host flags", OfDirectObject<&FlagOf<RouteFlag::Host>>);
    flag("dynamic flag", "dynamic flags", OfDirectObject<&FlagOf<RouteFlag::Dynamic>>);
    flag("modified flag", "modified flags", OfDirectObject<&FlagOf<RouteFlag::Modified>>);
    flag("broadcast flag", "broadcast flags", OfDirectObject<&FlagOf<RouteFlag::Broadcast>>);
    flag("local flag", "local flags", OfDirectObject<&FlagOf<RouteFlag::Local>>);
    flag("multiroute flag", "multiroute flags", OfDirectObject<&FlagOf<RouteFlag::Multiroute>>);
    flag("setsrc flag", "setsrc flags", OfDirectObject<&FlagOf<RouteFlag::SetSource>>);
    flag("reject flag", "reject flags", OfDirectObject<&FlagOf<RouteFlag::Reject>>);
    flag("blackhole flag", "blackhole flags", OfDirectObject<&FlagOf<RouteFlag::Blackhole>>);
    flag("default flag", "default flags", OfDirectObject<&FlagOf<RouteFlag::Default>>);
    flag("loopback flag", "loopback flags", OfDirectObject<&FlagOf<RouteFlag::Loopback>>);
    flag("prefix flag", "prefix flags", OfDirectObject<&FlagOf<RouteFlag::Prefix>>);
    flag("cache flag", "cache flags", OfDirectObject<&FlagOf<RouteFlag::Cache>>);
    flag("static flag", "static flags", OfDirectObject<&FlagOf<RouteFlag::Static>>);
    flag("private flag", "private flags", OfDirectObject<&FlagOf<RouteFlag::Private>>);
  }
};

const RoutingTableFile routingTableFile;

}  // namespace
