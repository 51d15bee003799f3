// The "selected server" type: the server that relay selection has currently chosen, its name,
// address, port, advertised priority and weight, hop distance, competition and the routers on
// the way to it. The value refers to relay selection's own record.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/host_selector_context.h"
#include "inspectors/agent/inspector_family.h"
#include "relevance/types/integer_range.h"
#include "relevance/types/string_value_access.h"

namespace {

const HostEntry& EntryOf(void* value) {
  const HostEntry* entry = ValueOf<const HostEntry*>(value);
  if (!entry) throw InspectorInternalError("h/HostSelectorInspectors", 43);
  return *entry;
}

int SelectedServer(void* result, void*, void*, void*, void*) {
  auto& selector = CurrentInspectorFacet<HostSelectorInspectorContext>();
  if (selector.CurrentHostEntry().name.AsUText().IsEmpty()) throw NoSuchObject();
  new (result) const HostEntry*(&selector.CurrentHostEntry());
  return 1;
}

int Name(void* result, void*, void* server, void*, void*) {
  MakeStringValue(result, NormalizeUTF8(EntryOf(server).name.AsUText()).AsUText());
  return 1;
}
int Address(void* result, void*, void* server, void*, void*) {
  new (result) IPAddress(EntryOf(server).address);
  return 1;
}

// The counts are unsigned on the wire, whatever width the record keeps them in.
template <typename Unsigned, auto Field>
int Count(void* result, void*, void* server, void*, void*) {
  new (result) std::int64_t(static_cast<Unsigned>(EntryOf(server).*Field));
  return 1;
}

int Distance(void* result, void*, void* server, void*, void*) {
  const HostEntry& entry = EntryOf(server);
  new (result) IntegerRange{entry.distanceLow, entry.distanceHigh};
  return 1;
}

std::uint32_t GatewaysInUse(const HostEntry& entry) {
  return static_cast<std::uint32_t>(HostEntry::Addresses(entry).size());
}

bool HoldsAddress(const IPAddress& a) {
  static const std::uint8_t zeros[16] = {};
  return a.IsIPv6() ? std::memcmp(a.address, zeros, 16) != 0 : std::memcmp(a.address + 12, zeros, 4) != 0;
}

int GatewayAt(void* result, void* index, void* server, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  const HostEntry& entry = EntryOf(server);
  if (n > UINT32_MAX || n >= GatewaysInUse(entry)) throw NoSuchObject();
  const IPAddress& gateway = entry.gateways[n];
  if (!HoldsAddress(gateway)) throw NoSuchObject();
  new (result) IPAddress(gateway);
  return 1;
}

// The gateways that a router filled, in hop order; the nth of them need not be entry n.
int NextGateway(void* result, std::uint32_t& position, void*, void* server) {
  const HostEntry& entry = EntryOf(server);
  for (; position < GatewaysInUse(entry); ++position) {
    IPAddress gateway = entry.gateways[position];
    if (!gateway.IsValid() || !HoldsAddress(gateway)) continue;
    ++position;
    new (result) IPAddress(gateway);
    return 1;
  }
  throw NoSuchObject();
}
int FirstGateway(void* result, std::uint32_t& position, void* index, void* server) {
  position = 0;
  return NextGateway(result, position, index, server);
}

int NextFullGateway(void* result, std::uint32_t& position, void*, void* server) {
  const HostEntry& entry = EntryOf(server);
  if (position >= GatewaysInUse(entry)) throw NoSuchObject();
  new (result) IPAddress(entry.gateways[position++]);
  return 1;
}
int FirstFullGateway(void* result, std::uint32_t& position, void* index, void* server) {
  position = 0;
  return NextFullGateway(result, position, index, server);
}

struct SelectedServerInspectors {
  StaticRegistrations<1, 12> r;
  SelectedServerInspectors() {
    const char* t = "selected server";
    const char* address = "ipv4or6 address";
    r.Type(t, sizeof(const HostEntry*), nullptr, nullptr);
    r.Property(t, "selected servers", "", "", t, SelectedServer, nullptr, NoCacheHook);
    r.Property("name", "names", "", t, "string", Name, nullptr, NoCacheHook);
    r.Property("ip address", "ip addresses", "", t, address, Address, nullptr, NoCacheHook);
    r.Property("port number", "port numbers", "", t, "integer", Count<std::uint16_t, &HostEntry::portNumber>, nullptr,
               NoCacheHook);
    r.Property("priority", "priorities", "", t, "integer", Count<std::uint16_t, &HostEntry::priority>, nullptr,
               NoCacheHook);
    r.Property("weight", "weights", "", t, "integer", Count<std::uint16_t, &HostEntry::weight>, nullptr, NoCacheHook);
    r.Property("distance", "distances", "", t, "integer range", Distance, nullptr, NoCacheHook);
    r.Property("competition size", "competition sizes", "", t, "integer",
               Count<std::uint32_t, &HostEntry::competitionSize>, nullptr, NoCacheHook);
    r.Property("competition weight", "competition weights", "", t, "integer",
               Count<std::uint32_t, &HostEntry::competitionWeight>, nullptr, NoCacheHook);
    r.Property("gateway address", "gateway addresses", "integer", t, address, GatewayAt, nullptr, NoCacheHook);
    PluralSteps<std::uint32_t, nullptr, nullptr, FirstGateway, NextGateway>::Register(
        r, "gateway address", "gateway addresses", "", t, address, NoCacheHook);
    PluralSteps<std::uint32_t, nullptr, nullptr, FirstFullGateway, NextFullGateway>::Register(
        r, "full gateway address", "full gateway addresses", "", t, address, NoCacheHook);
  }
};

const SelectedServerInspectors selectedServerInspectors;

}  // namespace
