// The "cidr subnet" type: subnets read from text, their masks and CIDR text, equality with each
// other and with texts, and containment of addresses and subnets. Only reading a text can
// fail; the containment tests of two values always answer.
#include "inspectors/misc/cidr_subnet.h"

#include <cstring>

#include "relevance/engine/cache_key.h"
#include "relevance/types/evaluator_adapters.h"

namespace CidrSubnet {

namespace {

bool SameBytes(const IPAddress& a, const IPAddress& b) { return std::memcmp(a.address, b.address, 16) == 0; }

// Address bytes first, then the zone (a proper prefix first): negative, 0 or positive.
int CompareStart(const IPAddress& a, const IPAddress& b) {
  if (int c = std::memcmp(a.address, b.address, 16)) return c;
  return UText::Compare(a.Zone(), b.Zone());
}

}  // namespace

bool Equals(const Subnet& a, const Subnet& b) {
  return a.address.isIPv6 == b.address.isIPv6 && SameBytes(a.address, b.address) &&
         UTextEquals(a.address.Zone(), b.address.Zone()) && a.prefixLength == b.prefixLength;
}

IPAddress Last(const Subnet& subnet) { return IPAddress::ApplyHostMask(subnet.address, subnet.mask, true); }

bool ContainsAddress(const Subnet& subnet, const IPAddress& address) {
  const IPAddress masked = IPAddress::ApplyPrefixMask(address, subnet.mask, false);
  const IPAddress network = IPAddress::ApplyPrefixMask(subnet.address, subnet.mask, false);
  return masked.isIPv6 == network.isIPv6 && SameBytes(masked, network);
}

bool ContainsSubnet(const Subnet& outer, const Subnet& inner) {
  if (outer.address.isIPv6 != inner.address.isIPv6) return false;
  if (int c = std::memcmp(outer.address.address, inner.address.address, 16)) {
    if (c > 0) return false;
  } else if (int zones = UText::Compare(outer.address.Zone(), inner.address.Zone())) {
    if (zones > 0) return false;
  } else if (outer.prefixLength > inner.prefixLength) {
    return false;
  }
  return CompareStart(Last(outer), Last(inner)) >= 0;
}

}  // namespace CidrSubnet

namespace {

using namespace EvaluatorAdapters;

void Fold(CacheKey& key, const void* value) {
  const Subnet& s = ValueOf<Subnet>(value);
  key.AddBytes(UText(reinterpret_cast<const char*>(&s.address.isIPv6), 1));
  key.AddBytes(UText(reinterpret_cast<const char*>(s.address.address), 16));
  key.AddBytes(UText(reinterpret_cast<const char*>(&s.prefixLength), 1));
  key.AddBytes(s.address.Zone());
}

Subnet FromString(UText text) { return Subnet::ParseNetwork(text); }
IPAddress MaskOf(const Subnet& s) { return s.mask; }
std::string AsString(const Subnet& s) { return FormatCidrText(s).ToStdString(); }

bool EqualsString(const Subnet& s, UText text) { return CidrSubnet::Equals(s, FromString(text)); }
bool StringEquals(UText text, const Subnet& s) { return EqualsString(s, text); }

struct CidrSubnetFile {
  StaticRegistrations<1, 11> r;
  CidrSubnetFile() {
    const char* t = "cidr subnet";
    const auto contains = BinaryOperator::Contains;
    r.Type(t, sizeof(Subnet), nullptr, Fold);
    r.Property(t, "cidr subnets", "string", "", t, Of<&FromString>);
    r.Property("subnet mask", "subnet masks", "", t, "ipv4or6 address", Of<&MaskOf>);
    r.Cast("string", t, "string", Unary<&AsString>);
    r.Binary(BinaryOperator::Equal, t, t, "boolean", Binary<&CidrSubnet::Equals>);
    r.Binary(BinaryOperator::Equal, t, "string", "boolean", Binary<&EqualsString>);
    r.Binary(BinaryOperator::Equal, "string", t, "boolean", Binary<&StringEquals>);
    r.Binary(contains, t, t, "boolean", Binary<&CidrSubnet::ContainsSubnet>);
    r.Binary(contains, t, "ipv4or6 address", "boolean", Binary<&CidrSubnet::ContainsAddress>);
    r.Binary(contains, t, "ipv4 address", "boolean", Binary<&CidrSubnet::ContainsAddress>);
    r.Binary(contains, t, "ipv6 address", "boolean", Binary<&CidrSubnet::ContainsAddress>);
  }
};

const CidrSubnetFile cidrSubnetFile;

}  // namespace
