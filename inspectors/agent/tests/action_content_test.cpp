// The action properties that reach beyond the snapshot's fields, over the content host: the
// parameters of an action, its header lines, the relevant offers of a site that are actions,
// the five times, and the analysis and bios families beside them.
#include <gtest/gtest.h>

#include <cstring>

#include "inspectors/agent/tests/content_host.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

const std::int64_t kT = 1709283600LL * 1000000;  // 2024-03-01 09:00:00 UTC

bool FindParameter(const void* source, UText name, UText& value) {
  const auto& table = *static_cast<const std::map<std::string, std::string>*>(source);
  const auto found = table.find(name.ToStdString());
  if (found == table.end()) return false;
  value = UText(found->second);
  return true;
}

class ActionContent : public ::testing::Test {
 protected:
  void SetUp() override {
    const SiteRecord* c = &host.content;
    host.items = {
        {c, 20, true, true, "Subject: offer one\r\nX-Offer-Category: Security\r\n\r\n"},
        {c, 21, false, true, ""},
        {c, 22, true, false, ""},
        {c, 23, true, true, ""},  // an offer the action manager holds no action for
        {c, 24, true, true, ""},
    };
    ActionSnapshot& first = host.AddAction(20);
    first.pendingTime = kT;
    first.parameters = {FindParameter, &parameters};
    host.AddAction(21);
    host.AddAction(22);
    host.AddAction(24);
    host.currentAction = 20;
  }
  std::string Answer(const std::string& text) { return Evaluate(*guard, text); }

  std::map<std::string, std::string> parameters{{"target", "C:%20x"}, {"empty", ""}};
  ContentHost host;
  CompiledGuardPtr guard{CompiledGuard::Create(&host)};
};

TEST_F(ActionContent, Parameters) {
  EXPECT_EQ(Answer("parameter \"target\" of action"), "string: C:%20x");
  EXPECT_EQ(Answer("parameter \"target\""), "string: C:%20x");
  EXPECT_EQ(Answer("parameter \"empty\""), "string: ");
  EXPECT_EQ(Answer("exists parameter \"missing\""), "boolean: False");
  // An action whose host keeps no parameter table, and no current action at all.
  EXPECT_EQ(Answer("exists parameter \"target\" of action 21"), "boolean: False");
  host.currentAction = 0;
  EXPECT_EQ(Answer("exists parameter \"target\""), "boolean: False");
}

TEST_F(ActionContent, RelevantOffersStopAtOneWithoutAction) {
  EXPECT_EQ(Answer("ids of relevant offer actions of site \"Content\""), "integer: 20");
  host.items[3].valid = false;
  EXPECT_EQ(Answer("ids of relevant offer actions of site \"Content\""), "integer: 20; 24");
  host.relevanceUnavailable = true;
  EXPECT_EQ(Answer("relevant offer actions of site \"Content\""), "Error: CannotEvaluateNow");
}

TEST_F(ActionContent, HeadersOfTheActionsContentItem) {
  EXPECT_EQ(Answer("values of headers of action"), "string: offer one; Security");
  EXPECT_EQ(Answer("value of header \"x-offer-category\" of action"), "string: Security");
  EXPECT_EQ(Answer("number of headers of action 21"), "integer: 0");
}

TEST_F(ActionContent, TimesHaveNoValueAtZero) {
  EXPECT_EQ(Answer("pending time of action"), "time: Fri, 01 Mar 2024 09:00:00 +0000");
  for (const char* time : {"complete time", "active start time", "last active time", "last change time"})
    EXPECT_EQ(Answer(std::string("exists ") + time + " of action"), "boolean: False") << time;
  host.actions[20].lastChangeTime = kT + 1'500'000;
  EXPECT_EQ(Answer("last change time of action - pending time of action"), "time interval: 00:00:01.500");
}

TEST_F(ActionContent, QueryToolsHaveNoActionFacet) {
  InspectorContext bare;
  CompiledGuardPtr plain(CompiledGuard::Create(&bare));
  for (const char* text : {"action", "parameter \"x\"", "active action", "action 3"})
    EXPECT_EQ(Evaluate(*plain, text), "Error: NoInspectorContext") << text;
}

TEST_F(ActionContent, AnalysisAndItsLastTime) {
  EXPECT_EQ(Answer("exists analysis"), "boolean: False");
  host.analysing = 0;
  EXPECT_EQ(Answer("exists analysis"), "boolean: True");
  EXPECT_EQ(Answer("exists last time of analysis"), "boolean: False");
  host.analysisLastTime = kT;
  EXPECT_EQ(Answer("last time of analysis"), "time: Fri, 01 Mar 2024 09:00:00 +0000");
  host.GetCurrentAnalysisLastTime = nullptr;
  EXPECT_EQ(Answer("analysis"), "Error: InspectorAnalysisContextError");
  EXPECT_EQ(Evaluate("analysis"), "Error: NoInspectorContext");
}

TEST(Bios, NeverHasAValue) {
  CheckAnswers({{"exists bios", "boolean: False"},
                {"exists versions of bioses", "boolean: False"},
                {"exists dates of bioses", "boolean: False"},
                {"exists (bioses as string)", "boolean: False"},
                {"version of bios", "Error: ArgumentDoesNotExist"}});
}

}  // namespace
