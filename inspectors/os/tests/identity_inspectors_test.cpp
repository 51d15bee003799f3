// The computer id and the registration server, relay and download server inspectors against
// a host that fills the client record, a context without the facet, and no context at all.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"
#include "test_host.h"

namespace {

// Sun, 27 Dec 2026 01:00:00 +0000 and an hour later, in microseconds since 1970.
constexpr std::int64_t ServerTime = 1798333200LL * 1000000;
constexpr std::int64_t SelectTime = ServerTime + 3600LL * 1000000;

void CheckAnswers(InspectorContext* context, const std::vector<AnswerCase>& cases) {
  CompiledGuardPtr guard(CompiledGuard::Create(context));
  for (const AnswerCase& c : cases) EXPECT_EQ(Evaluate(*guard, c.text), c.answer) << c.text;
}

TEST(IdentityInspectors, AnswerFromTheFilledRecord) {
  TestHost host;
  host.record = {12345678901LL, true, SelectTime, ServerTime, "11.0.5.203", "server.example.com", "11.0.4",
                 "downloads.example.com"};
  CheckAnswers(&host, {
      {"computer id", "integer: 12345678901"},
      {"name of registration server", "string: server.example.com"},
      {"version of registration server", "version: 11.0.5.203"},
      {"version of registration server > \"11.0.5\"", "boolean: True"},
      {"version of current relay", "version: 11.0.4"},
      {"authenticating of current relay", "boolean: True"},
      {"name of download server", "string: downloads.example.com"},
      {"apparent registration server time = \"Sun, 27 Dec 2026 01:00:00 +0000\" as time", "boolean: True"},
      {"now of registration server = apparent registration server time", "boolean: True"},
      {"last relay select time - apparent registration server time", "time interval: 01:00:00"},
  });
}

TEST(IdentityInspectors, AbsentValuesAreNoValue) {
  TestHost host;  // zero times and empty texts
  host.record.currentRelayAuthenticating = true;
  CheckAnswers(&host, {
      {"computer id", "integer: 0"},
      {"exists name of registration server", "boolean: False"},
      {"exists version of registration server", "boolean: False"},
      {"exists version of current relay", "boolean: False"},
      {"exists name of download server", "boolean: False"},
      {"exists apparent registration server time", "boolean: False"},
      {"exists now of registration server", "boolean: False"},
      {"exists last relay select time", "boolean: False"},
      {"last relay select time", "Error: ArgumentDoesNotExist"},
      // The objects and the authentication flag are always there.
      {"exists current relay", "boolean: True"},
      {"exists registration server", "boolean: True"},
      {"exists download server", "boolean: True"},
      {"authenticating of current relay", "boolean: True"},
  });
}

TEST(IdentityInspectors, WithoutTheFacetOnlyTheObjectsAnswer) {
  BareHost bare;
  for (InspectorContext* context : {static_cast<InspectorContext*>(&bare), static_cast<InspectorContext*>(nullptr)}) {
    CheckAnswers(context, {
        {"computer id", "Error: NoInspectorContext"},
        {"name of registration server", "Error: NoInspectorContext"},
        {"authenticating of current relay", "Error: NoInspectorContext"},
        {"apparent registration server time", "Error: NoInspectorContext"},
        {"name of download server", "Error: NoInspectorContext"},
        {"exists registration server", "boolean: True"},
        {"exists current relay", "boolean: True"},
        {"exists download server", "boolean: True"},
    });
  }
}

// A cached result that used "computer id" is confirmed while the identity stays and is stale
// once the server assigned another one; the fresh evaluation sees the new identity.
TEST(IdentityInspectors, ChangedComputerIdMakesCachedResultsStale) {
  TestHost host;
  host.record.computerId = 1;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  guard->Parse(UText("computer id * 2"));
  guard->EndParse();
  EvaluationPath path;
  ASSERT_NE(guard->FirstWithPath(path), nullptr);
  ASSERT_TRUE(path.IsUsable());
  EXPECT_TRUE(guard->StillHolds(path));
  host.record.registrationServerName = "other";  // not part of the identity
  EXPECT_TRUE(guard->StillHolds(path));
  host.record.computerId = 2;
  EXPECT_FALSE(guard->StillHolds(path));
  EXPECT_EQ(Evaluate(*guard, "computer id * 2"), "integer: 4");
}

}  // namespace
