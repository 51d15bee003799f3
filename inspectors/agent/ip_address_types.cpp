// The address types "ipv4or6 address", "ipv4 address" and "ipv6 address" over IPAddress, and
// "ip version": addresses read from strings, their ten text forms, their parts, comparisons
// with each other and with strings, and the generic aggregates in plain address order.
#include <cstring>

#include "inspectors/agent/inspector_family.h"
#include "platform/net/ip_address.h"
#include "relevance/types/aggregate_family.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

// Family, bytes and zone as they stand: a mapped address is not its IPv4 address here.
struct PlainOrder {
  static bool Equal(const IPAddress& a, const IPAddress& b) {
    return a.isIPv6 == b.isIPv6 && std::memcmp(a.address, b.address, 16) == 0 && UTextEquals(a.Zone(), b.Zone());
  }
  static bool Less(const IPAddress& a, const IPAddress& b) {
    if (a.isIPv6 != b.isIPv6) return !a.IsIPv6();
    if (int c = std::memcmp(a.address, b.address, 16)) return c < 0;
    return UText::Less(a.Zone(), b.Zone());
  }
  static bool LessOrEqual(const IPAddress& a, const IPAddress& b) { return !Less(b, a); }
};

// The platform comparisons see an IPv4-mapped address as the IPv4 address it embeds.
bool EqualsMapped(const IPAddress& a, const IPAddress& b) { return IPAddress::Equals(a, b); }
bool LessMapped(const IPAddress& a, const IPAddress& b) { return IPAddress::Less(a, b); }
bool LessOrEqualMapped(const IPAddress& a, const IPAddress& b) { return !IPAddress::Less(b, a); }

void Fold(CacheKey& key, const void* value) {
  const IPAddress& a = ValueOf<IPAddress>(value);
  key.AddBytes(UText(reinterpret_cast<const char*>(&a.isIPv6), 1));
  key.AddBytes(UText(reinterpret_cast<const char*>(a.address), 16));
  key.AddBytes(a.Zone());
}

bool IsAllOnesIPv4(const IPAddress& a) {
  static const std::uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
  return !a.IsIPv6() && std::memcmp(a.address + 12, ones, 4) == 0;
}

IPAddress IPv4FromText(UText text) {
  if (text.Length() < 7 || text.Length() > 31) throw NoSuchObject();
  IPAddress a = IPAddress::Parse(text);
  if (!a.IsValid() || a.IsIPv6() || IsAllOnesIPv4(a)) throw NoSuchObject();
  return a;
}
IPAddress AnyFromText(UText text) {
  if (text.Length() < 2 || text.Length() > 50) throw NoSuchObject();
  IPAddress a = IPAddress::Parse(text);
  if (!a.IsValid() || IsAllOnesIPv4(a)) throw NoSuchObject();
  return a;
}

IPAddress MappedToIPv6(const IPAddress& a) {
  IPAddress r = a;
  if (r.IsValid() && !r.IsIPv6()) IPAddress::MapToIPv6(r);
  return r;
}
IPAddress Unchanged(const IPAddress& a) { return a; }

IPAddress IPv4Part(const IPAddress& a) {
  return IPAddress::V4(a.address[12], a.address[13], a.address[14], a.address[15]);
}

std::int64_t Hexadecet(const std::int64_t& n, const IPAddress& a) {
  if (n < 0 || n > 7 || !a.IsIPv6()) throw NoSuchObject();
  return (std::int64_t{a.address[2 * n]} << 8) | a.address[2 * n + 1];
}

// The printer's styles for the five layouts.
enum Layout : int { LeadingZeros = 0, IPv4Tail = 1, Compressed = 2, CompressedIPv4Tail = 3, Full = 4 };

template <Layout L, bool WithZone>
std::string Text(const IPAddress& a) {
  return IPAddress::Format(a, false, L, 0, WithZone).ToStdString();
}

template <auto Read, auto Compare>
bool AddressWithString(const IPAddress& address, UText text) {
  return Compare(address, Read(text));
}
template <auto Read, auto Compare>
bool StringWithAddress(UText text, const IPAddress& address) {
  return Compare(Read(text), address);
}

std::int32_t VersionOf(const IPAddress& a) {
  if (!a.IsValid()) throw NoSuchObject();
  return a.IsIPv6() ? 1 : 0;
}

struct AnyName {
  static const char* Get() { return "ipv4or6 address"; }
};
struct V4Name {
  static const char* Get() { return "ipv4 address"; }
};
struct V6Name {
  static const char* Get() { return "ipv6 address"; }
};

enum Operator : int { Equal = 6, Less = 7, LessOrEqual = 8 };

template <typename Registrations>
void RegisterTextForms(Registrations& r, const char* t) {
  r.Cast("string", t, "string", Unary<&Text<Full, false>>);
  r.Cast("string with leading zeros", t, "string", Unary<&Text<LeadingZeros, false>>);
  r.Cast("string with ipv4", t, "string", Unary<&Text<IPv4Tail, false>>);
  r.Cast("compressed string", t, "string", Unary<&Text<Compressed, false>>);
  r.Cast("compressed string with ipv4", t, "string", Unary<&Text<CompressedIPv4Tail, false>>);
  r.Cast("string with zone index", t, "string", Unary<&Text<Full, true>>);
  r.Cast("string with leading zeros with zone index", t, "string", Unary<&Text<LeadingZeros, true>>);
  r.Cast("string with ipv4 with zone index", t, "string", Unary<&Text<IPv4Tail, true>>);
  r.Cast("compressed string with zone index", t, "string", Unary<&Text<Compressed, true>>);
  r.Cast("compressed string with ipv4 with zone index", t, "string", Unary<&Text<CompressedIPv4Tail, true>>);
}

template <typename Registrations, auto Read>
void RegisterStringComparisons(Registrations& r, const char* t) {
  r.Binary(Equal, t, "string", "boolean", Binary<&AddressWithString<Read, &EqualsMapped>>);
  r.Binary(Less, t, "string", "boolean", Binary<&AddressWithString<Read, &LessMapped>>);
  r.Binary(LessOrEqual, t, "string", "boolean", Binary<&AddressWithString<Read, &LessOrEqualMapped>>);
  r.Binary(Equal, "string", t, "boolean", Binary<&StringWithAddress<Read, &EqualsMapped>>);
  r.Binary(Less, "string", t, "boolean", Binary<&StringWithAddress<Read, &LessMapped>>);
  r.Binary(LessOrEqual, "string", t, "boolean", Binary<&StringWithAddress<Read, &LessOrEqualMapped>>);
}

struct IPAddressTypesFile {
  StaticRegistrations<8, 90> r;
  IPAddressTypesFile() {
    const char* any = AnyName::Get();
    const char* v4 = V4Name::Get();
    const char* v6 = V6Name::Get();
    r.Type(any, sizeof(IPAddress), nullptr, Fold);
    r.Type(v4, sizeof(IPAddress), any, Fold);
    r.Type(v6, sizeof(IPAddress), any, Fold);
    r.Property("ipv4 address", "ipv4 addresses", "string", "", v4, Of<&IPv4FromText>);
    r.Property("ipv6 address", "ipv6 addresses", "string", "", v6, Of<&AnyFromText>);
    r.Property("ipv4or6 address", "ipv4or6 addresses", "string", "", any, Of<&AnyFromText>);
    r.Cast("ipv6 address", "string", v6, Unary<&AnyFromText>);
    r.Cast("ipv4or6 address", "string", any, Unary<&AnyFromText>);
    r.Cast("ipv6 address", v4, v6, Unary<&MappedToIPv6>);
    r.Cast("ipv4or6 address", v4, any, Unary<&MappedToIPv6>);
    r.Cast("ipv4or6 address", v6, any, Unary<&Unchanged>);
    r.Cast("string", v4, "string", Unary<&Text<Full, false>>);
    RegisterTextForms(r, v6);
    RegisterTextForms(r, any);
    r.Property("ipv4 part", "ipv4 parts", "", v6, v4, Of<&IPv4Part>);
    r.Property("ipv4 part", "ipv4 parts", "", any, v4, Of<&IPv4Part>);
    r.Property("hexadecet", "hexadecets", "integer", v6, "integer", WithArgument<&Hexadecet>);
    r.Property("hexadecet", "hexadecets", "integer", any, "integer", WithArgument<&Hexadecet>);
    r.Property("ip version", "ip versions", "", any, "ip version", Of<&VersionOf>);
    RegisterStringComparisons<decltype(r), &IPv4FromText>(r, v4);
    RegisterStringComparisons<decltype(r), &AnyFromText>(r, any);
    AggregateFamily<IPAddress, PlainOrder, AnyName>::Register(r);
    AggregateFamily<IPAddress, PlainOrder, V4Name>::Register(r);
    AggregateFamily<IPAddress, PlainOrder, V6Name>::Register(r);
  }
};

const IPAddressTypesFile ipAddressTypesFile;

}  // namespace
