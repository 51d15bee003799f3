// The current site and the current analysis in the running agent's evaluations: the action
// site's analyses ask for the site and the analysis they are evaluated for, its actions name the
// site in their relevance, in their "activate-when" constraints (one of them under a
// "site-context" header naming no site) and in a script line; a custom site's file list is
// relevant only for the site itself, and so is its one item. The reports the relay receives
// carry the answers, the actions leave their files, the custom site keeps its files; an agent
// stopped in the middle and started again answers the same and runs nothing twice.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

struct Answer {
  int id;
  const char* relevance;
  const char* value;
};

// Old-style questions of analysis 77, then the properties of analysis 300.
const std::vector<Answer> kQuestions = {
    {31, "name of current site", "ActionSite"},
    {32, "exists current site", "True"},
    {33, "exists analysis", "True"},
    {34, "id of current analysis", "77"},
};
const std::vector<Answer> kProperties = {
    {21, "name of current site", "ActionSite"},
    {22, "exists current site", "True"},
};

std::string OldStyleAnalysis() {
  std::string part =
      "--b\r\nContent-Type: application/x-vantor-zozureva-analysis\r\nx-tarnel-id: 77\r\nx-relevant-when: true\r\n"
      "Subject: Where am I\r\n\r\n";
  for (const Answer& q : kQuestions) part += "q" + std::to_string(q.id) + ": " + q.relevance + "\r\n";
  return part;
}

// The values that the reports' answer lines of question `id` hold, each once.
std::vector<std::string> AnswersOf(const std::vector<std::string>& reports, int id) {
  std::vector<std::string> values;
  const std::regex line("\r\n" + std::to_string(id) + "([a-z]*): ([^\r]*)");
  for (const std::string& report : reports)
    for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it) {
      const std::string value = std::string((*it)[1]) + ":" + std::string((*it)[2]);
      if (std::find(values.begin(), values.end(), value) == values.end()) values.push_back(value);
    }
  return values;
}

class CurrentSiteEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {
 protected:
  std::string Lab() const { return root.StorageFolder() + "/__TVKData/CustomSite_Lab"; }
  bool Answered(const std::vector<std::string>& reports) const {
    for (const std::vector<Answer>* table : {&kQuestions, &kProperties})
      for (const Answer& a : *table)
        if (AnswersOf(reports, a.id).empty()) return false;
    return true;
  }
  void ExpectAnswers(const std::vector<std::string>& reports) const {
    std::string all;
    for (const std::string& report : reports) all += report + "\n-----\n";
    for (const std::vector<Answer>* table : {&kQuestions, &kProperties})
      for (const Answer& a : *table)
        EXPECT_EQ(AnswersOf(reports, a.id), std::vector<std::string>{std::string(":") + a.value})
            << a.relevance << "\n" << all;
  }
};

TEST_P(CurrentSiteEndToEnd, EvaluationsKnowTheirSiteAndAnalysisAcrossAStop) {
  const std::string r = root.Path();
  const std::string labURL = Base() + "/cgi-bin/gather.exe/CustomSite_Lab";
  std::vector<ScriptAction> actions = {
      {51, "custom site subscribe CustomSite_Lab as Lab on \"Sun, 27 Dec 2026 10:00:00 +0000\""},
      {61, "appendfile {name of current site}\r\ncopy __appendfile \"" + r + "/site61\"", "",
       "name of current site = \"ActionSite\" and not exists file \"" + r + "/site61\""},
      {62, "folder create \"" + r + "/made62\"", "", "not exists folder \"" + r + "/made62\"",
       "activate-when: name of current site = \"ActionSite\"\r\n"},
      // A constraint about a site that is not subscribed: no site is current for it.
      {63, "folder create \"" + r + "/made63\"", "", "not exists folder \"" + r + "/made63\"",
       "site-context: http://127.0.0.1:1/cgi-bin/gather.exe/NoSuchSite\r\nactivate-when: not exists current site\r\n"},
  };
  // A group whose one member asks for the site in its constraint and its script.
  const NestedDigest group{70,
                           {{71, "appendfile {name of current site}\r\ncopy __appendfile \"" + r + "/group71\"",
                             "x-action-component-type: Group SubAction\r\n", "not exists file \"" + r + "/group71\"",
                             "activate-when: name of current site = \"ActionSite\"\r\n"}},
                           "x-action-component-type: Group Header\r\n"};
  std::string content = ScriptActionsFile(deployment, actions, {group});
  content.insert(content.rfind("--b--"), OldStyleAnalysis() + AnalysisItem(300, {{21, kProperties[0].relevance},
                                                                                 {22, kProperties[1].relevance}}) +
                                             ActivationItem(301, 300, {{21, kProperties[0].relevance}}));
  const std::string lab =
      "Content-Type: multipart/digest; boundary=b\r\n\r\n--b\r\n"
      "Content-Type: text/plain\r\nx-tarnel-id: 7\r\nx-relevant-when: name of current site = \"CustomSite_Lab\"\r\n"
      "Subject: Lab fact\r\n\r\nA fact of the lab.\r\n--b--\r\n";
  // The whole site is relevant only where its relevance names the site itself.
  std::string labList = FileList(Base(), "lab.qvf", lab);
  labList.insert(labList.find("Version: 1\r\n") + 12, "x-relevant-when: name of current site = \"CustomSite_Lab\"\r\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {PrefixRoute("/cgi-bin/gather.exe/CustomSite_Lab", "", deployment.Sign(labList)),
                                       PrefixRoute("/files/lab.qvf", "", lab)}));

  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return Answered(Reports()); }, std::chrono::seconds(90)))
        << root.LogText() << "\n" << ReportBody(0);
    ASSERT_TRUE(PollUntil([&] {
      const std::vector<std::string> reports = Reports();
      for (int id : {51, 61, 62, 63})
        if (LastResultLine(reports, id).find(":fac=1:") == std::string::npos) return false;
      return true;
    }, std::chrono::seconds(90))) << root.LogText();
    EXPECT_EQ(ReadFile(r + "/site61"), "ActionSite\n") << root.LogText();
    EXPECT_TRUE(std::filesystem::is_directory(r + "/made62")) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/group71") == "ActionSite\n"; })) << root.LogText();
    EXPECT_TRUE(std::filesystem::is_directory(r + "/made63")) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("Adding custom site (" + labURL + ")")) << root.LogText();
    // Stopped before the new site's first gather, due a minute on.
    agent.Signal(GetParam().signal);
    agent.Wait();
  }

  // The second run gathers the new site: its relevance holds for itself, so its files stay, and
  // its item, relevant for its own site, is relevant.
  const std::size_t firstRun = root.LogText().size();
  const auto loggedAgain = [&](const std::string& text, std::chrono::seconds timeout) {
    return PollUntil([&] { return root.LogText().find(text, firstRun) != std::string::npos; }, timeout);
  };
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(loggedAgain("Successful Synchronization with site 'CustomSite_Lab'", std::chrono::seconds(150)))
      << root.LogText();
  EXPECT_TRUE(loggedAgain("Site level relevance is now: True for relevance 'name of current site = \"CustomSite_Lab\"'",
                          std::chrono::seconds(1)))
      << root.LogText();
  EXPECT_TRUE(std::filesystem::exists(Lab() + "/lab.qvf")) << root.LogText();
  EXPECT_TRUE(loggedAgain("Relevant - Lab fact (tarnel:7)", std::chrono::seconds(60))) << root.LogText();
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Site level relevance is now: False"), std::string::npos) << log;
  // Nothing ran twice.
  EXPECT_EQ(ReadFile(r + "/site61"), "ActionSite\n");
  EXPECT_EQ(ReadFile(r + "/group71"), "ActionSite\n");
  for (const std::string line : {"Command succeeded copy __appendfile \"" + r + "/site61\"",
                                 "Command succeeded copy __appendfile \"" + r + "/group71\"",
                                 "Command succeeded folder create \"" + r + "/made62\"",
                                 "Command succeeded folder create \"" + r + "/made63\"",
                                 std::string("Command succeeded custom site subscribe CustomSite_Lab")})
    EXPECT_EQ(CountOf(log, line), 1u) << line << "\n" << log;
  // Every report of both runs answered alike.
  ExpectAnswers(Reports());

  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, CurrentSiteEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
