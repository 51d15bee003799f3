// The action lock state and the administrators over the real client settings store and a
// host whose lock controller and apparent server time a test sets.
#include <gtest/gtest.h>

#include "client_file_facet.h"
#include "inspectors/agent/system_context.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/types/tests/evaluation_support.h"
#include "relevance/types/time_texts.h"
#include "settings/inspector_settings_context.h"
#include "settings/tests/process_root.h"

namespace {

const std::int64_t kT = 1709283600LL * 1000000;  // 2024-03-01 09:00:00 UTC
const std::int64_t kHour = 3600LL * 1000000;

class LockHost : public InspectorContext,
                 public InspectorSettingsContext,
                 public InspectorSystemContext,
                 public ClientFileFacet {
 public:
  LockHost() {
    GetLockControllerCode = [](Self& self, std::int32_t& code) {
      code = static_cast<LockHost&>(self).code;
      return static_cast<LockHost&>(self).hasLockState;
    };
    ApparentServerTime = [](Self& self) { return static_cast<LockHost&>(self).now; };
  }
  std::int32_t code = 0;
  bool hasLockState = true;
  std::int64_t now = kT;
};

class SettingsOnlyHost : public InspectorContext, public InspectorSettingsContext {};
class EmptySystemHost : public InspectorContext, public InspectorSettingsContext, public InspectorSystemContext {};

class LockAndAdministrators : public ::testing::Test {
 protected:
  void SetUp() override { ResetAgentConfiguration(); }
  void SetLock(const std::string& text) {
    ASSERT_TRUE(host.ClientSettings().SetValue(UText("Client"), UText("__LockState"), UText(text), kT - kHour));
  }
  void Check(const std::vector<AnswerCase>& cases) {
    CompiledGuardPtr guard(CompiledGuard::Create(&host));
    for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
  }
  LockHost host;
};

}  // namespace

TEST_F(LockAndAdministrators, TrueAndFalseInAnyCase) {
  for (const char* text : {"true", "TRUE"}) {
    SetLock(text);
    Check({
        {"locked of action lock state", "boolean: True"},
        {"lock string of action lock state", "string: Yes"},
        {"exists expiration date of action lock state", "boolean: False"},
        {"action lock state as string", "string: "},
        {"effective date of action lock state", "time: Fri, 01 Mar 2024 08:00:00 +0000"},
        {"controller of action lock state", "string: client"},
    });
  }
  for (const char* text : {"false", "FALSE", "False"}) {
    SetLock(text);
    Check({
        {"locked of action lock state", "boolean: False"},
        {"lock string of action lock state", "string: "},
        {"exists expiration date of action lock state", "boolean: False"},
        {"action lock state as string", "string: "},
    });
  }
}

TEST_F(LockAndAdministrators, ZonedDateTimeLocksUntilItPasses) {
  SetLock("Fri, 01 Mar 2024 11:00:00 +0100");  // one hour after the host's time
  const std::string expiry = TimeAsDateTimeString(kT + kHour, LocalTimeZoneOffset());
  Check({
      {"locked of action lock state", "boolean: True"},
      {"expiration date of action lock state", "time: Fri, 01 Mar 2024 10:00:00 +0000"},
      {"action lock state as string", "string: " + expiry},
  });
  host.now = kT + kHour;
  Check({
      {"locked of action lock state", "boolean: False"},
      {"action lock state as string", "string: "},
      {"expiration date of action lock state", "time: Fri, 01 Mar 2024 10:00:00 +0000"},
  });
}

TEST_F(LockAndAdministrators, DateInThePastUnlocksAndTheLocalClockServesWithoutServerTime) {
  SetLock("Mon, 01 Jan 2001 00:00:00 +0000");
  host.now = 0;
  Check({{"locked of action lock state", "boolean: False"}, {"action lock state as string", "string: "}});
  SetLock("Sat, 01 Jan 2100 00:00:00 +0000");
  Check({{"locked of action lock state", "boolean: True"}});
  // The epoch itself is the value of "locked with no end".
  SetLock("Thu, 01 Jan 1970 00:00:00 +0000");
  Check({{"locked of action lock state", "boolean: True"},
         {"exists expiration date of action lock state", "boolean: False"}});
}

TEST_F(LockAndAdministrators, DamagedTextKeepsTheComputerLocked) {
  struct Case {
    std::string text, failure;
  } cases[] = {
      {"Fri, 01 Mar 2024 11:00:00", "Error: NoTimeZone"},
      {"not a lock", "Error: ParsingFailure"},
      {"", "Error: ParsingFailure"},
  };
  for (const Case& c : cases) {
    SetLock(c.text);
    Check({
        {"locked of action lock state", "boolean: True"},
        {"lock string of action lock state", "string: Yes"},
        {"expiration date of action lock state", c.failure},
        {"action lock state as string", c.failure},
    });
  }
}

TEST_F(LockAndAdministrators, MissingSettingIsNotLocked) {
  Check({
      {"locked of action lock state", "boolean: False"},
      {"exists expiration date of action lock state", "boolean: False"},
      {"exists effective date of action lock state", "boolean: False"},
      {"controller of action lock state", "string: client"},
  });
}

TEST_F(LockAndAdministrators, NobodyControlsTheLock) {
  SetLock("true");
  host.code = 2;
  Check({
      {"controller of action lock state", "string: nobody"},
      {"exists expiration date of action lock state", "boolean: False"},
      {"exists effective date of action lock state", "boolean: False"},
      {"exists (action lock state as string)", "boolean: False"},
      {"locked of action lock state", "boolean: True"},
  });
  host.code = 1;
  Check({{"controller of action lock state", "string: console"}});
  host.hasLockState = false;
  Check({{"exists action lock state", "boolean: False"}});
}

TEST_F(LockAndAdministrators, WithoutTheSystemFacet) {
  SettingsOnlyHost settingsOnly;
  CompiledGuardPtr guard(CompiledGuard::Create(&settingsOnly));
  EXPECT_EQ(Evaluate(*guard, "action lock state"), "Error: NoInspectorContext");
  EmptySystemHost empty;
  CompiledGuardPtr emptyGuard(CompiledGuard::Create(&empty));
  EXPECT_EQ(Evaluate(*emptyGuard, "action lock state"), "Error: InspectorSystemContextError");
}

TEST_F(LockAndAdministrators, AllowedAdministratorsInStoreOrder) {
  auto& store = host.ClientSettings();
  ASSERT_TRUE(store.SetValue(UText("Administrators"), UText("alice"), UText("allow"), kT));
  ASSERT_TRUE(store.SetValue(UText("Administrators"), UText("bob"), UText("allowed"), kT));
  ASSERT_TRUE(store.SetValue(UText("Administrators"), UText("carol"), UText("ALLOW"), kT));
  ASSERT_TRUE(store.SetValue(UText("Administrators"), UText("dave"), UText("allow"), kT));
  ASSERT_TRUE(store.DeleteValue(UText("Administrators"), UText("dave"), kT + 1000000));
  ASSERT_TRUE(store.SetValue(UText("Administrators"), UText("erin"), UText(" allow"), kT));
  Check({
      {"names of administrators of client", "string: alice; carol"},
      {"name of administrator \"carol\" of client", "string: carol"},
      {"exists administrator \"bob\" of client", "boolean: False"},
      {"exists administrator \"dave\" of client", "boolean: False"},
      {"exists administrator \"erin\" of client", "boolean: False"},
      {"exists administrator \"\" of client", "boolean: False"},
      {"enabled of administrative rights of client", "boolean: True"},
  });
}

TEST_F(LockAndAdministrators, NoAdministratorsSection) {
  Check({{"number of administrators of client", "integer: 0"}});
}
