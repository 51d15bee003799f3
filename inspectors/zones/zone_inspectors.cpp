// The relevance types "zone" and "zone network interface": the zones found by name, uuid or
// id or listed all, and per zone its kernel facts (id, state, brand, IP stack, memory cap,
// scheduling class, boot arguments), its index line (uuid, path, configuration state) and its
// configuration file (autoboot, inherited package directories, network interfaces, comment).
#include <limits>
#include <new>

#include "inspectors/general/host_byte_order.h"
#include "inspectors/general/uuid.h"
#include "inspectors/zones/zone.h"
#include "data/binary/binary_primitives.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/evaluator_adapters.h"
#include "relevance/types/substring_support.h"

namespace {

using namespace EvaluatorAdapters;

const Zone& ZoneOf(const void* value) { return ValueOf<Zone>(value); }

int MakeString(void* result, const std::string& text) {
  new (result) inspector_string(inspector_string::FromNormalized(UText(text)));
  return 1;
}

// Finding zones.

int ZoneByName(void* result, void* name, void*, void*, void*) {
  const UText text = StringValueBytes(name);
  ZoneIndexEntry entry;
  if (ZoneIndex::FindZoneByName(text, entry) != 0) throw NoSuchObject();
  new (result) Zone(text.ToStdString(), std::move(entry));
  return 1;
}

int ZoneByUuid(void* result, void* value, void*, void*, void*) {
  const inspector_string text = UUID::ToString(ValueOf<uuid>(value));
  std::string name;
  ZoneIndexEntry entry;
  if (ZoneIndex::FindZoneByUuid(text.View(), name, entry) != 0) throw NoSuchObject();
  new (result) Zone(std::move(name), std::move(entry));
  return 1;
}

int ZoneById(void* result, void* value, void*, void*, void*) {
  const std::int64_t id = ValueOf<std::int64_t>(value);
  if (id < 0) throw NoSuchObject();
  if (id > std::numeric_limits<ZoneId>::max()) throw RequiredValueWouldOverflow();
  std::string name;
  ZoneIndexEntry entry;
  if (ZoneIndex::FindZoneById(static_cast<ZoneId>(id), name, entry) != 0) throw NoSuchObject();
  new (result) Zone(std::move(name), std::move(entry));
  return 1;
}

// A plural property's walk: the whole list drawn by the first step, one element a step.
template <typename Element>
struct ListWalk {
  std::vector<Element> items;
  std::uint32_t position = 0;
};

template <typename Element, typename Make>
int NextElement(void* result, void* state, Make make) {
  auto& walk = *static_cast<ListWalk<Element>*>(state);
  if (walk.position >= walk.items.size()) throw NoSuchObject();
  return make(result, walk.items[walk.position++]);
}

int MakeZone(void* result, const ZoneListItem& item) {
  new (result) Zone(item.name, item.entry);
  return 1;
}
int MakeInterface(void* result, const ZoneNetworkInterface& item) {
  new (result) ZoneNetworkInterface(item);
  return 1;
}

int NextZone(void* result, void*, void*, void* state, void*) {
  return NextElement<ZoneListItem>(result, state, MakeZone);
}
int FirstZone(void* result, void* index, void* directObject, void* state, void* userData) {
  auto& walk = *static_cast<ListWalk<ZoneListItem>*>(state);
  ZoneList list;
  while (std::optional<ZoneListItem> item = list.Next()) walk.items.push_back(std::move(*item));
  walk.position = 0;
  return NextZone(result, index, directObject, state, userData);
}

// The plural properties of a zone over one of its lists.
template <auto List>
int FirstText(void* result, void*, void* directObject, void* state, void*) {
  auto& walk = *static_cast<ListWalk<std::string>*>(state);
  walk.items = (ZoneOf(directObject).*List)();
  walk.position = 0;
  return NextElement<std::string>(result, state, MakeString);
}
int NextText(void* result, void*, void*, void* state, void*) {
  return NextElement<std::string>(result, state, MakeString);
}

int FirstInterface(void* result, void*, void* directObject, void* state, void*) {
  auto& walk = *static_cast<ListWalk<ZoneNetworkInterface>*>(state);
  walk.items = ZoneOf(directObject).NetworkInterfaces();
  walk.position = 0;
  return NextElement<ZoneNetworkInterface>(result, state, MakeInterface);
}
int NextInterface(void* result, void*, void*, void* state, void*) {
  return NextElement<ZoneNetworkInterface>(result, state, MakeInterface);
}

// Singular properties of a zone.

std::int64_t Id(const Zone& zone) { return zone.Id(); }

uuid UuidOf(const Zone& zone) { return UUID::Parse(UText(zone.RequiredOptionalField()), kReportedLittleEndian); }

bool ExclusiveIP(const Zone& zone) { return zone.IsExclusiveIP(); }
bool Autoboot(const Zone& zone) { return zone.Autoboot(); }

std::int64_t PhysicalMemoryCap(const Zone& zone) {
  const std::uint64_t cap = zone.PhysicalMemoryCap();
  if (cap > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) throw RequiredValueWouldOverflow();
  return static_cast<std::int64_t>(cap);
}

int BootArgumentAt(void* result, void* position, void* directObject, void*, void*) {
  const std::vector<std::string> words = ZoneOf(directObject).BootArguments();
  const std::int64_t n = ValueOf<std::int64_t>(position);
  if (n < 1 || static_cast<std::uint64_t>(n) > words.size()) throw NoSuchObject();
  return MakeString(result, words[static_cast<std::size_t>(n - 1)]);
}

int InterfaceByName(void* result, void* name, void* directObject, void*, void*) {
  const std::string_view wanted = StringValueBytes(name).View();
  for (const ZoneNetworkInterface& interface : ZoneOf(directObject).LoadConfiguration().NetworkInterfaces()) {
    if (interface.physical == wanted) return MakeInterface(result, interface);
  }
  throw NoSuchObject();
}

// The text properties of a zone, registered alike.
struct ZoneStringProperty {
  const char* singular;
  const char* plural;
  std::string (*evaluate)(const Zone& zone);
};

int EvaluateZoneString(void* result, void*, void* directObject, void*, void* userData) {
  const auto& property = *static_cast<const ZoneStringProperty*>(userData);
  return MakeString(result, property.evaluate(ZoneOf(directObject)));
}

const ZoneStringProperty kZoneStringProperties[] = {
    {"path", "paths", [](const Zone& z) { return z.Path(); }},
    {"name", "names", [](const Zone& z) { return z.Name(); }},
    {"execution state", "execution states", [](const Zone& z) { return z.ExecutionState(); }},
    {"brand", "brands", [](const Zone& z) { return z.Brand(); }},
    {"scheduling class", "scheduling classes", [](const Zone& z) { return z.SchedulingClass(); }},
    {"comment", "comments", [](const Zone& z) { return z.Comment(); }},
    {"configuration state", "configuration states", [](const Zone& z) { return z.ConfigurationState(); }},
};

// Values of a network interface.
inspector_string InterfaceName(const ZoneNetworkInterface& interface) {
  return inspector_string::FromNormalized(UText(interface.physical));
}
inspector_string InterfaceAddress(const ZoneNetworkInterface& interface) {
  return inspector_string::FromNormalized(UText(interface.address));
}
inspector_string ZoneText(const Zone& zone) { return inspector_string::FromNormalized(UText(zone.Name())); }
inspector_string InterfaceText(const ZoneNetworkInterface& interface) {
  return inspector_string::FromNormalized(UText(interface.physical));
}

void DestroyZone(void* value) { static_cast<Zone*>(value)->~Zone(); }
void DestroyInterface(void* value) { static_cast<ZoneNetworkInterface*>(value)->~ZoneNetworkInterface(); }

template <typename Registrations>
void RegisterZoneStringProperty(Registrations& r, const ZoneStringProperty& property) {
  r.Property(property.singular, property.plural, "", "zone", "string", EvaluateZoneString,
             const_cast<ZoneStringProperty*>(&property), nullptr);
}

template <typename Element>
constexpr std::uint32_t WalkSize = static_cast<std::uint32_t>(sizeof(ListWalk<Element>));

struct ZoneFile {
  StaticRegistrations<2, 25> r;
  ZoneFile() {
    const char* z = "zone";
    const char* nic = "zone network interface";
    const char* s = "string";
    // Every answer reads the kernel or the zone files again.
    const KeyCallback uncached = nullptr;
    r.Type(z, sizeof(Zone), nullptr, nullptr, DestroyZone);
    r.Type(nic, sizeof(ZoneNetworkInterface), nullptr, nullptr, DestroyInterface);

    r.Property(z, "zones", s, "", z, ZoneByName, nullptr, uncached);
    r.Property(z, "zones", "uuid", "", z, ZoneByUuid, nullptr, uncached);
    r.Property(z, "zones", "integer", "", z, ZoneById, nullptr, uncached);
    r.PluralProperty(z, "zones", "", "", z, WalkSize<ZoneListItem>, FirstZone, NextZone,
                     ConstructState<ListWalk<ZoneListItem>>, DestroyState<ListWalk<ZoneListItem>>, uncached);

    r.Property("id", "ids", "", z, "integer", OfDirectObject<&Id>, nullptr, uncached);
    r.Property("uuid", "uuids", "", z, "uuid", OfDirectObject<&UuidOf>, nullptr, uncached);
    for (const ZoneStringProperty& property : kZoneStringProperties) RegisterZoneStringProperty(r, property);
    r.Property("exclusive ip", "exclusive ips", "", z, "boolean", OfDirectObject<&ExclusiveIP>, nullptr, uncached);
    r.Property("physical memory cap", "physical memory caps", "", z, "integer", OfDirectObject<&PhysicalMemoryCap>,
               nullptr, uncached);
    r.PluralProperty("boot argument", "boot arguments", "", z, s, WalkSize<std::string>,
                     FirstText<&Zone::BootArguments>, NextText, ConstructState<ListWalk<std::string>>,
                     DestroyState<ListWalk<std::string>>, uncached);
    r.Property("boot argument", "boot arguments", "integer", z, s, BootArgumentAt, nullptr, uncached);
    r.Property("autoboot value", "autoboot values", "", z, "boolean", OfDirectObject<&Autoboot>, nullptr, uncached);
    r.PluralProperty("inherited package directory", "inherited package directories", "", z, s,
                     WalkSize<std::string>, FirstText<&Zone::InheritedPackageDirectories>, NextText,
                     ConstructState<ListWalk<std::string>>, DestroyState<ListWalk<std::string>>, uncached);
    r.Property("network interface", "network interfaces", s, z, nic, InterfaceByName, nullptr, uncached);
    r.PluralProperty("network interface", "network interfaces", "", z, nic, WalkSize<ZoneNetworkInterface>,
                     FirstInterface, NextInterface, ConstructState<ListWalk<ZoneNetworkInterface>>,
                     DestroyState<ListWalk<ZoneNetworkInterface>>, uncached);

    r.Property("name", "names", "", nic, s, OfDirectObject<&InterfaceName>);
    r.Property("address", "addresses", "", nic, s, OfDirectObject<&InterfaceAddress>);
    r.Cast(s, z, s, Unary<&ZoneText>);
    r.Cast(s, nic, s, Unary<&InterfaceText>);
  }
};

const ZoneFile zoneFile;

}  // namespace
