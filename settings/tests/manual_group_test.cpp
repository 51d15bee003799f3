// The manual group inspectors over the client settings of a configuration file, with stand-ins
// for the "client" and "setting" types that their own families register in the agent.
#include <gtest/gtest.h>

#include <new>

#include "relevance/engine/inspector_context.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/tests/evaluation_support.h"
#include "settings/inspector_settings_context.h"
#include "settings/named_setting.h"
#include "settings/tests/process_root.h"

namespace {

// The object carries no data: the one byte written here fills the size 1 registered for "client"
// below.
int Client(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}

// The cast holds only because the property is registered on "setting", whose objects are
// NamedSetting. The name goes out as stored, still percent-encoded, which is why a test expects
// __Group_0_a%20b.
int SettingName(void* result, void*, void* directObject, void*, void*) {
  MakeStringValue(result, UText(static_cast<NamedSetting*>(directObject)->Setting().Name()));
  return 1;
}

int SettingValue(void* result, void*, void* directObject, void*, void*) {
  MakeStringValue(result, static_cast<NamedSetting*>(directObject)->Setting().Value());
  return 1;
}

// Ends the object's life without freeing its memory, so the storage stays with whoever provided
// it.
void DestroySetting(void* value) { static_cast<NamedSetting*>(value)->~NamedSetting(); }

// The arguments 2 and 3 match the two Type and three Property calls; change them together.
struct StandIns {
  StaticRegistrations<2, 3> r;
  StandIns() {
    r.Type("client", 1, nullptr, nullptr);
    r.Type("setting", sizeof(NamedSetting), nullptr, nullptr, DestroySetting);
    r.Property("client", "clients", "", "", "client", Client);
    r.Property("name", "names", "", "setting", "string", SettingName, nullptr, nullptr);
    r.Property("value", "values", "", "setting", "string", SettingValue, nullptr, nullptr);
  }
};
// Built during static initialisation, so the names are registered before a test body evaluates an
// expression.
const StandIns standIns;

// Expressions receive just an InspectorContext pointer, so the settings half has to be part of the
// same object. A plain InspectorContext answers NoInspectorContext instead, as a test below shows.
class SettingsHost : public InspectorContext, public InspectorSettingsContext {};

// The name is inserted as it is, so a caller passes it in stored form: "__Group_0_5" with "True"
// gives a section ending in \Client\__Group_0_5 and the line "value = True".
std::string Section(const std::string& name, const std::string& value) {
  return "[Software\\Vantor\\MastrelClient\\Settings\\Client\\" + name + "]\nvalue = " + value + "\n";
}

class ManualGroups : public ::testing::Test {
 protected:
  // One guard serves the whole list, and a failed case prints its expression and lets the rest
  // run.
  void Check(const std::vector<AnswerCase>& cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
  SettingsHost host;
};

}  // namespace

TEST_F(ManualGroups, ListGroupSettingsAndAnswerMembership) {
  // The configuration is shared by the whole process, so settings left by an earlier test would be
  // counted too.
  ResetAgentConfiguration();
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{{"__Group_0_17", "True"},
                                                                                    {"_TVKClient_Log_Days", "5"},
                                                                                    {"__Group_0_42", "False"},
                                                                                    {"__Group_0_", "True"},
                                                                                    {"__Group_0_empty", ""},
                                                                                    {"__Group_0_a%20b", "true"},
                                                                                    {"Last", "x"}})
    ASSERT_TRUE(host.ClientSettings().SetValueUndated(UText("Client"), UText(name), UText(value)));
  // Five of the seven names begin with __Group_0_, hence the count of 5. The bare prefix has no
  // identifier and the "empty" group has no membership, so each plural lists four answers. Just
  // the exact "True" makes a member: "true" in lower case, the value of "a b", gives False.
  Check({
      {"manual groups of client as string", "string: 17; 42; empty; a b"},
      {"number of manual groups of client", "integer: 5"},
      {"members of manual groups of client", "boolean: True; False; True; False"},
      {"member of manual group \"17\" of client", "boolean: True"},
      {"member of manual group \"__Group_0_17\" of client", "boolean: True"},
      {"manual group \"__Group_0_42\" of client as string", "string: 42"},
      // The stored name is percent-encoded; the group is found by its decoded name.
      {"manual group \"a b\" of client as string", "string: a b"},
      {"member of manual group \"a b\" of client", "boolean: False"},
      {"exists manual group \"a%2520b\" of client", "boolean: False"},
      {"exists manual group \"\" of client", "boolean: False"},
      {"exists manual group \"99\" of client", "boolean: False"},
      {"exists manual group \"_TVKClient_Log_Days\" of client", "boolean: False"},
      // The prefix alone is listed; it has no identifier.
      {"exists manual group \"__Group_0_\" of client", "boolean: True"},
      {"exists (manual group \"__Group_0_\" of client as string)", "boolean: False"},
      {"exists member of manual group \"empty\" of client", "boolean: False"},
      {"name of setting of manual group \"17\" of client", "string: __Group_0_17"},
      {"value of setting of manual group \"42\" of client", "string: False"},
      {"name of setting of manual group \"a b\" of client", "string: __Group_0_a%20b"},
  });
}

// Zero groups and an unusable context are told apart: the first is a count of 0, the second an
// error.
TEST_F(ManualGroups, NoGroupsAndNoFacet) {
  // A client setting without the group prefix is present but must not count.
  ResetAgentConfiguration(Section("Other", "1"));
  Check({{"number of manual groups of client", "integer: 0"}});
  ResetAgentConfiguration();
  Check({{"number of manual groups of client", "integer: 0"}});

  // The null context and the one without settings must fail alike, for the plural as for the named
  // form.
  for (InspectorContext* context : {static_cast<InspectorContext*>(nullptr), new InspectorContext}) {
    CompiledGuardPtr guard(CompiledGuard::Create(context));
    EXPECT_EQ(Evaluate(*guard, "manual groups of client"), "Error: NoInspectorContext");
    EXPECT_EQ(Evaluate(*guard, "manual group \"1\" of client"), "Error: NoInspectorContext");
    delete context;
  }
}

// Nothing is cached: a group whose setting is gone is no longer found.
TEST_F(ManualGroups, SettingsAreReadAfreshEachTime) {
  ResetAgentConfiguration(Section("__Group_0_5", "True"));
  // This guard is kept across the reset below, so an answer remembered by it or by the settings
  // would show up as group 5 still existing.
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "(member of it, exists setting of it) of manual group \"5\" of client"),
            "( boolean, boolean ): True, True");
  ResetAgentConfiguration(Section("__Group_0_6", "True"));
  EXPECT_EQ(Evaluate(*guard, "exists manual group \"5\" of client"), "boolean: False");
}
