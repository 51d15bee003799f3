// The pending restart and pending login inspectors over the agent's list of pending restarts.
#include <gtest/gtest.h>

#include "relevance/types/tests/evaluation_support.h"
#include "test_host.h"

namespace {

// Evaluates one expression in a new guard made for the given host and returns the answer's text.
// As no guard is reused, only the host carries state from one expression to the next: the restart
// list it answers from and the names it was asked for. A null context evaluates without a host.
std::string Answer(InspectorContext* context, const std::string& text) {
  CompiledGuardPtr guard(CompiledGuard::Create(context));
  return Evaluate(*guard, text);
}

TEST(PendingRestart, AnswersFromTheList) {
  TestHost host;
  host.restarts = {"Patch 1", "Service"};
  EXPECT_EQ(Answer(&host, "pending restart"), "boolean: True");
  EXPECT_EQ(Answer(&host, "pending restart names"), "string: Patch 1; Service");
  EXPECT_EQ(Answer(&host, "number of pending restart names"), "integer: 2");
  EXPECT_EQ(Answer(&host, "pending restart \"Service\""), "boolean: True");
  EXPECT_EQ(Answer(&host, "pending restart \"service\""), "boolean: False");
  // The name reaches the facet exactly as written; comparing is the facet's affair.
  EXPECT_EQ(host.askedNames, (std::vector<std::string>{"Service", "service"}));
}

TEST(PendingRestart, NothingPending) {
  TestHost host;
  EXPECT_EQ(Answer(&host, "pending restart"), "boolean: False");
  // An empty list leaves the type alone, with no blank after the colon, and is not an error.
  EXPECT_EQ(Answer(&host, "pending restart names"), "string:");
  EXPECT_EQ(Answer(&host, "number of pending restart names"), "integer: 0");
  EXPECT_EQ(Answer(&host, "pending restart \"Patch 1\""), "boolean: False");
}

TEST(PendingRestart, WithoutTheFacetOnlyPendingLoginAnswers) {
  TestHost host;
  host.restarts = {"Patch 1"};
  BareHost bare;
  // Pending login needs no host at all, and a listed restart does not make it true.
  for (InspectorContext* context : {static_cast<InspectorContext*>(&host), static_cast<InspectorContext*>(&bare),
                                    static_cast<InspectorContext*>(nullptr)}) {
    EXPECT_EQ(Answer(context, "pending login"), "boolean: False");
  }
  // Without the facet even a question about one name is an error, not False.
  for (InspectorContext* context : {static_cast<InspectorContext*>(&bare), static_cast<InspectorContext*>(nullptr)}) {
    EXPECT_EQ(Answer(context, "pending restart"), "Error: NoInspectorContext");
    EXPECT_EQ(Answer(context, "pending restart \"Patch 1\""), "Error: NoInspectorContext");
    EXPECT_EQ(Answer(context, "pending restart names"), "Error: NoInspectorContext");
  }
}

}  // namespace
