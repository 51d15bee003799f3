// The client cryptography inspector over the process's report status, and the wake-on-LAN
// subnet inspectors over a host that has (or lacks) the adapter of its registration.
#include <gtest/gtest.h>

#include "crypto/eval_fips_context.h"
#include "inspectors/agent/wake_on_lan_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

// "cidr subnet" belongs to the subnet family of a later library; a stand-in with its text.
void SubnetAsString(void* result, void* operand, void*) {
  MakeStringValue(result, FormatCidrText(*static_cast<const Subnet*>(operand)).Text());
}
struct CidrSubnetStandIn {
  StaticRegistrations<1, 1> r;
  CidrSubnetStandIn() {
    r.Type("cidr subnet", sizeof(Subnet), nullptr, nullptr);
    r.Cast("string", "cidr subnet", "string", SubnetAsString);
  }
} const cidrSubnetStandIn;

class RegisteredHost : public InspectorContext, public WakeOnLanContext, public EvalFipsContext {
 public:
  bool registered = true;
  bool GetRegistrationSubnetText(CidrText& text) override {
    if (registered) text = FormatCidrText(Subnet(IPAddress::V4(10, 1, 2, 0), 24));
    return registered;
  }
  bool GetRegistrationMacAddress(MacAddressText& text) override {
    if (registered) text = MacAddressText(UText("00-1b-21-0a-0b-0c"));
    return registered;
  }
  bool GetRegistrationAddress(IPAddress& address) override {
    if (registered) address = IPAddress::V4(10, 1, 2, 3);
    return registered;
  }
  bool GetRegistrationSubnet(Subnet& subnet) override {
    if (registered) subnet = Subnet(IPAddress::V4(10, 1, 2, 0), 24);
    return registered;
  }
};

TEST(WakeOnLanSubnet, RegistrationSubnetAsTextAndValue) {
  RegisteredHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "wake on lan subnet cidr string"), "string: 10.1.2.0/24");
  EXPECT_EQ(Evaluate(*guard, "wake on lan cidr subnet as string"), "string: 10.1.2.0/24");
  host.registered = false;
  EXPECT_EQ(Evaluate(*guard, "exists wake on lan subnet cidr string"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "exists wake on lan cidr subnet"), "boolean: False");
}

TEST(WakeOnLanSubnet, QueryToolsHaveNoFacet) {
  EXPECT_EQ(Evaluate("wake on lan subnet cidr string"), "Error: NoInspectorContext");
  EXPECT_EQ(Evaluate("wake on lan cidr subnet"), "Error: NoInspectorContext");
}

TEST(ClientCryptography, ReportStatusAsRecorded) {
  RegisteredHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  FipsReportStatus::Clear();
  EXPECT_EQ(Evaluate(*guard, "exists client cryptography"), "boolean: False");

  FipsReportStatus::Set(1, 1, "");
  EXPECT_EQ(Evaluate(*guard, "(encrypt report of it, desired encrypt report of it) of client cryptography"),
            "( boolean, boolean ): True, True");
  EXPECT_EQ(Evaluate(*guard, "exists encrypt report failure message of client cryptography"), "boolean: False");

  // Wanted, but the encryption certificate could not be loaded from the masthead.
  FipsReportStatus::Set(0, 1, "Cafe\xcc\x81: no encryption certificate");
  EXPECT_EQ(Evaluate(*guard, "(encrypt report of it, desired encrypt report of it) of client cryptography"),
            "( boolean, boolean ): False, True");
  EXPECT_EQ(Evaluate(*guard, "encrypt report failure message of client cryptography"),
            "string: Caf\xc3\xa9: no encryption certificate");

  FipsReportStatus::Set(0, 0, "");
  EXPECT_EQ(Evaluate(*guard, "desired encrypt report of client cryptography"), "boolean: False");
  FipsReportStatus::Clear();
}

}  // namespace
