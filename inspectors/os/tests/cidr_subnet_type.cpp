// The "cidr subnet" type as this test binary needs it: the subnet inspectors that register it
// are a later library. Its text is the CIDR text, and its mask a property.
#include "data/net/subnet.h"
#include "relevance/types/evaluator_adapters.h"

namespace {

using namespace EvaluatorAdapters;

std::string Text(const Subnet& s) { return FormatCidrText(s).ToStdString(); }
IPAddress Mask(const Subnet& s) { return s.mask; }

struct CidrSubnetForTests {
  StaticRegistrations<1, 2> r;
  CidrSubnetForTests() {
    r.Type("cidr subnet", sizeof(Subnet), nullptr, nullptr);
    r.Cast("string", "cidr subnet", "string", Unary<&Text>);
    r.Property("subnet mask", "subnet masks", "", "cidr subnet", "ipv4or6 address", OfDirectObject<&Mask>);
  }
};

const CidrSubnetForTests cidrSubnetForTests;

}  // namespace
