// Server-based groups over a client settings store written through the real store into the
// private configuration file: listing, lookups by name, membership, the string cast and the
// settings behind the groups.
#include <gtest/gtest.h>

#include "inspectors/agent/tests/client_file_facet.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/inspector_settings_context.h"
#include "settings/tests/process_root.h"

namespace {

class SettingsHost : public InspectorContext, public InspectorSettingsContext, public ClientFileFacet {};

const std::int64_t kT = 1709283600LL * 1000000;

class ServerBasedGroups : public ::testing::Test {
 protected:
  void SetUp() override { ResetAgentConfiguration(); }
  void Set(const char* name, const char* value) {
    ASSERT_TRUE(host.ClientSettings().SetValue(UText("Client"), UText(name), UText(value), kT));
  }
  void Check(const std::vector<AnswerCase>& cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
  SettingsHost host;
};

}  // namespace

TEST_F(ServerBasedGroups, ListsGroupSettingsInStoreOrder) {
  Set("__Group_1_12", "True");
  Set("__Group_1_7", "False");
  Set("_TVKClient_Log_Days", "7");
  Check({
      {"server based groups of client as string", "string: 12; 7"},
      {"members of server based groups of client", "boolean: True; False"},
      {"number of server based groups of client", "integer: 2"},
  });
}

TEST_F(ServerBasedGroups, FixtureStoreAnswers) {
  Set("__Group_1_12", "True");
  Set("__Group_1_7", "False");
  Set("_TVKClient_Log_Days", "7");
  Set("__Group_1_%41", "true");
  Set("__group_1_5", "True");
  Set("__Group_0_5", "True");
  Set("__Group_1_", "True");
  Set("__Group_1_99", "");
  // A deletion keeps only the date: the setting holds no text and is no group.
  Set("__Group_1_44", "True");
  ASSERT_TRUE(host.ClientSettings().DeleteValue(UText("Client"), UText("__Group_1_44"), kT + 1000000));
  Check({
      {"number of server based groups of client", "integer: 5"},
      {"(it as string | \"(none)\") of server based groups of client", "string: 12; 7; A; (none); 99"},
      {"server based group \"12\" of client as string", "string: 12"},
      {"server based group \"__Group_1_12\" of client as string", "string: 12"},
      {"member of server based group \"A\" of client", "boolean: False"},
      {"member of server based group \"__Group_1_A\" of client", "boolean: False"},
      {"member of server based group \"12\" of client", "boolean: True"},
      {"member of server based group \"7\" of client", "boolean: False"},
      {"exists member of server based group \"99\" of client", "boolean: False"},
      {"exists server based group \"5\" of client", "boolean: False"},
      {"exists server based group \"44\" of client", "boolean: False"},
      {"exists server based group \"\" of client", "boolean: False"},
      {"exists server based group \"13\" of client", "boolean: False"},
      {"exists (server based group \"__Group_1_\" of client as string)", "boolean: False"},
      {"name of setting of server based group \"A\" of client", "string: __Group_1_%41"},
      {"value of setting of server based group \"A\" of client", "string: true"},
      {"names of settings of server based groups of client",
       "string: __Group_1_12; __Group_1_7; __Group_1_%41; __Group_1_; __Group_1_99"},
  });
}

TEST_F(ServerBasedGroups, MembershipIsCaseSensitive) {
  Set("__Group_1_1", "True");
  Set("__Group_1_2", "true");
  Set("__Group_1_3", "TRUE");
  Set("__Group_1_4", "True ");
  Check({{"members of server based groups of client", "boolean: True; False; False; False"}});
}

TEST_F(ServerBasedGroups, ReadsTheStoreAtEveryEvaluation) {
  Check({{"number of server based groups of client", "integer: 0"}});
  Set("__Group_1_3", "True");
  Check({{"server based groups of client as string", "string: 3"}});
  ASSERT_TRUE(host.ClientSettings().SetValue(UText("Client"), UText("__Group_1_3"), UText("False"), kT + 1));
  Check({{"member of server based group \"3\" of client", "boolean: False"}});
}

TEST(ServerBasedGroupsWithoutSettings, NeedTheSettingsFacet) {
  InspectorContext bare;
  CompiledGuardPtr guard(CompiledGuard::Create(&bare));
  EXPECT_EQ(Evaluate(*guard, "server based groups of client"), "Error: NoInspectorContext");
  EXPECT_EQ(Evaluate(*guard, "server based group \"1\" of client"), "Error: NoInspectorContext");
}
