// The content-item family over the content host: the tarnels of a site, relevance while the
// host has none to give, header lines by name, and the tarnel under analysis.
#include <gtest/gtest.h>

#include "inspectors/agent/tests/content_host.h"
#include "relevance/types/tests/evaluation_support.h"

namespace {

class Tarnels : public ::testing::Test {
 protected:
  void SetUp() override {
    const SiteRecord* c = &host.content;
    host.items = {
        {c, 10, true, false, "Subject: Patch%201\r\nX-Fixlet-Source: a\r\nx-fixlet-source: b\r\nSubject: two\r\n\r\n"},
        {&host.actionSite, 11, true, false, "Subject: elsewhere\r\n\r\n"},
        {c, 12, false, false, ""},
        {c, 13, true, false, "Subject: hidden\r\n\r\n", false},
        {c, 0x1'0000'0005ull, true, false, "Subject: big\r\n\r\n"},
    };
  }
  std::string Answer(const std::string& text) { return Evaluate(*guard, text); }

  ContentHost host;
  CompiledGuardPtr guard{CompiledGuard::Create(&host)};
};

TEST_F(Tarnels, OfASiteInListOrder) {
  EXPECT_EQ(Answer("ids of tarnels of site \"Content\""), "integer: 10; 12; 4294967301");
  EXPECT_EQ(Answer("ids of relevant tarnels of site \"Content\""), "integer: 10; 4294967301");
  EXPECT_EQ(Answer("relevances of tarnels of site \"Content\""), "boolean: True; False; True");
  EXPECT_EQ(Answer("names of sites of tarnels of site \"actionsite\""), "string: actionsite");
  host.items.clear();
  EXPECT_EQ(Answer("number of tarnels of site \"Content\""), "integer: 0");
}

TEST_F(Tarnels, RelevanceUnavailable) {
  host.relevanceUnavailable = true;
  EXPECT_EQ(Answer("ids of relevant tarnels of site \"Content\""), "Error: CannotEvaluateNow");
  EXPECT_EQ(Answer("ids of tarnels of site \"Content\""), "integer: 10; 12; 4294967301");
  EXPECT_EQ(Answer("relevances of tarnels of site \"Content\""), "Error: CannotEvaluateNow");
}

TEST_F(Tarnels, HeadersInTextOrderByNameIgnoringCase) {
  const std::string first = "(tarnel whose (id of it = 10) of site \"Content\")";
  EXPECT_EQ(Answer("names of headers of " + first), "string: Subject; X-Fixlet-Source; x-fixlet-source; Subject");
  EXPECT_EQ(Answer("values of headers \"X-FIXLET-SOURCE\" of " + first), "string: a; b");
  EXPECT_EQ(Answer("values of headers \"subject\" of " + first), "string: Patch%201; two");
  EXPECT_EQ(Answer("number of headers \"none\" of " + first), "integer: 0");
  EXPECT_EQ(Answer("number of headers of tarnel whose (id of it = 12) of site \"Content\""), "integer: 0");
  // The header values outlive the walk that read them.
  EXPECT_EQ(Answer("values of (headers of " + first + ")"), "string: Patch%201; a; b; two");
}

TEST_F(Tarnels, CurrentAnalysis) {
  EXPECT_EQ(Answer("exists current analysis"), "boolean: False");
  host.analysing = 4;
  EXPECT_EQ(Answer("id of current analysis"), "integer: 4294967301");
  EXPECT_EQ(Answer("value of header \"subject\" of current analysis"), "string: big");
  host.relevanceUnavailable = true;
  EXPECT_EQ(Answer("relevance of current analysis"), "Error: CannotEvaluateNow");
}

TEST(TarnelHost, QueryToolsFillOnlyTheSiteWalk) {
  ContentHost host;
  host.items = {{&host.content, 10, true, false, "Subject: x\r\n\r\n"}};
  host.MeasureHeaders = nullptr;
  host.ReadHeaders = nullptr;
  host.NextHeader = nullptr;
  host.CurrentAnalysis = nullptr;
  CompiledGuardPtr guard(CompiledGuard::Create(&host));
  EXPECT_EQ(Evaluate(*guard, "ids of tarnels of site \"Content\""), "integer: 10");
  EXPECT_EQ(Evaluate(*guard, "headers of tarnels of site \"Content\""), "Error: InspectorTarnelContextError");
  EXPECT_EQ(Evaluate(*guard, "current analysis"), "Error: InspectorTarnelContextError");
  EXPECT_EQ(Evaluate("current analysis"), "Error: NoInspectorContext");
}

}  // namespace
