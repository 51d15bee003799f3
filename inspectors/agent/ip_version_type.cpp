// The type "ip version": 0 IPv4, 1 IPv6, 2 any; the three named versions, a version from an
// integer, equality and the version's name.
#include <cstdint>

#include "inspectors/agent/inspector_family.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

struct IPVersion {
  std::int32_t number;
};

void Fold(CacheKey& key, const void* value) {
  const std::int32_t n = ValueOf<IPVersion>(value).number;
  key.AddBytes(UText(reinterpret_cast<const char*>(&n), sizeof n));
}

template <std::int32_t N>
IPVersion Constant() {
  return {N};
}

int FromInteger(void* result, void* index, void*, void*, void*) {
  const std::int64_t n = ValueOf<std::int64_t>(index);
  if (n < 0) return 0;
  new (result) IPVersion{static_cast<std::int32_t>(static_cast<std::uint32_t>(n))};
  return 1;
}

bool Equals(const IPVersion& a, const IPVersion& b) { return a.number == b.number; }

std::string Name(const IPVersion& v) {
  switch (v.number) {
    case 0: return "ipv4";
    case 1: return "ipv6";
    case 2: return "any ip version";
  }
  throw NoSuchObject();
}

enum Operator : int { Equal = 6 };

struct IPVersionFile {
  StaticRegistrations<1, 7> r;
  IPVersionFile() {
    const char* t = "ip version";
    r.Type(t, sizeof(IPVersion), nullptr, Fold);
    r.Property("ipv4", "ipv4s", "", "", t, World<&Constant<0>>);
    r.Property("ipv6", "ipv6s", "", "", t, World<&Constant<1>>);
    r.Property("any ip version", "any ip versions", "", "", t, World<&Constant<2>>);
    r.Property("ip version", "ip versions", "integer", "", t, FromInteger);
    r.Binary(Equal, t, t, "boolean", Binary<&Equals>);
    r.Cast("string", t, "string", Unary<&Name>);
  }
};

const IPVersionFile ipVersionFile;

}  // namespace
