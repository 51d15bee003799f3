// The selected server over a host whose relay selection chose a server behind two routers.
#include <gtest/gtest.h>

#include "inspectors/agent/host_selector_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

class SelectorHost : public InspectorContext, public HostSelectorInspectorContext {
 public:
  SelectorHost() {
    entry.name = AutoUString<UTF8>(UText("relay.example"));
    entry.address = IPAddress::V4(192, 0, 2, 7);
    entry.portNumber = 52311;
    entry.priority = 2;
    entry.weight = 10;
    entry.competitionSize = 3;
    entry.competitionWeight = -1;  // 4294967295 unsigned
    // Routers known at distances 2 and 3 only.
    entry.distanceLow = 3;
    entry.distanceHigh = 4;
    entry.gateways[1] = IPAddress::V4(10, 0, 0, 1);
    entry.gateways[2] = IPAddress::V4(10, 0, 1, 1);
  }
  const HostEntry& CurrentHostEntry() override { return entry; }
  HostEntry entry;
};

class OtherHost : public InspectorContext {};

}  // namespace

TEST(SelectedServer, FieldsOfTheChosenServer) {
  SelectorHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"name of selected server", "string: relay.example"},
           {"ip address of selected server", "ipv4or6 address: 192.0.2.7"},
           {"port number of selected server", "integer: 52311"},
           {"priority of selected server", "integer: 2"},
           {"weight of selected server", "integer: 10"},
           {"competition size of selected server", "integer: 3"},
           {"competition weight of selected server", "integer: 4294967295"},
           {"lower bound of distance of selected server", "integer: 3"},
           {"upper bound of distance of selected server", "integer: 4"},
       }) {
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
}

TEST(SelectedServer, GatewaysInUse) {
  SelectorHost host;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  for (const AnswerCase& c : std::vector<AnswerCase>{
           {"full gateway addresses of selected server", "ipv4or6 address: 0.0.0.0; 10.0.0.1; 10.0.1.1"},
           {"gateway addresses of selected server", "ipv4or6 address: 10.0.0.1; 10.0.1.1"},
           {"gateway address 1 of selected server", "ipv4or6 address: 10.0.0.1"},
           {"gateway address 0 of selected server", "Error: ArgumentDoesNotExist"},
           {"gateway address 3 of selected server", "Error: ArgumentDoesNotExist"},
           {"gateway address 4294967296 of selected server", "Error: ArgumentDoesNotExist"},
           {"gateway address (-1) of selected server", "Error: ArgumentDoesNotExist"},
       }) {
    EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
}

TEST(SelectedServer, UnreachableServerUsesAtMostTwentyGateways) {
  SelectorHost host;
  host.entry.distanceLow = 255;
  host.entry.distanceHigh = 255;
  host.entry.gateways[19] = IPAddress::V4(10, 0, 19, 1);
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "number of full gateway addresses of selected server"), "integer: 20");
  EXPECT_EQ(Evaluate(*guard, "gateway address 19 of selected server"), "ipv4or6 address: 10.0.19.1");
  EXPECT_EQ(Evaluate(*guard, "upper bound of distance of selected server"), "integer: 255");
}

TEST(SelectedServer, NoServerOrNoFacet) {
  SelectorHost host;
  host.entry.name = AutoUString<UTF8>();
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "exists selected server"), "boolean: False");
  EXPECT_EQ(Evaluate(*guard, "name of selected server"), "Error: ArgumentDoesNotExist");
  OtherHost other;
  CompiledGuardPtr none(CompiledGuard::Create(&other));
  EXPECT_EQ(Evaluate(*none, "selected server"), "Error: NoInspectorContext");
}
