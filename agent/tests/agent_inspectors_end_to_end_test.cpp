// The inspectors whose answers only the running agent knows, asked by gathered content: the
// action site holds an action and an analysis whose questions ask for the agent's pending
// restarts, its relay and registration facts, its wake-on-LAN adapter, its evaluation cycles,
// the action lock, the report encoding and the content items of its site. The report the relay
// receives carries each answer, and none is an inspector's failure.
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

struct Question {
  const char* relevance;
  // What the answer lines of the question hold, as a regular expression over their values
  // (one line each, joined by "|"; a plural answer starts with an empty line).
  const char* answer;
};

// Kept in this order: question N is row N - 1.
const std::vector<Question> kQuestions = {
    {"pending restart", "False"},
    {"exists selected server", "True"},
    {"name of registration server", "relay\\.example"},
    {"wake on lan subnet cidr string", "10\\.1\\.2\\.0/24"},
    {"exists average of evaluationcycle of client", "True|False"},
    {"locked of action lock state", "False"},
    {"authenticating of client", "True|False"},
    {"exists certificate of client", "True|False"},
    {"report character set of client", "UTF-8"},
    {"registration address of client", "10\\.1\\.2\\.33"},
    {"exists last report time of client", "True|False"},
    {"exists last command time of client", "True|False"},
    {"exists upload progress of client", "True|False"},
    {"ids of tarnels of site \"ActionSite\"", "\\|900\\|77"},
    {"values of headers \"Subject\" of tarnels of site \"ActionSite\"", "\\|The agent's own facts"},
    {"number of relevant tarnels of site \"ActionSite\"", "[12]"},
    {"computer id", "123"},
    {"pathname of masthead of site \"ActionSite\"", ".*/__Local/Masthead"},
};

// The analysis part, item 77 of the action site: one old-style question per row.
std::string AnalysisPart() {
  std::string part =
      "Content-Type: application/x-vantor-zozureva-analysis\r\nx-tarnel-id: 77\r\nx-relevant-when: true\r\n"
      "Subject: The agent's own facts\r\n\r\n";
  for (std::size_t i = 0; i < kQuestions.size(); ++i)
    part += "q" + std::to_string(i + 1) + ": " + kQuestions[i].relevance + "\r\n";
  return part;
}

// The values of question `n`'s answer lines in the report, joined by "|"; the failures, marked
// with the question's "e" suffix, come back as "error: <text>".
std::string Answers(const std::string& report, std::size_t n) {
  std::string joined;
  const std::regex line("(^|\r\n)" + std::to_string(n) + "([a-z]*): ([^\r]*)");
  bool first = true;
  for (auto it = std::sregex_iterator(report.begin(), report.end(), line); it != std::sregex_iterator(); ++it) {
    if (!first) joined += "|";
    first = false;
    const std::string suffix = (*it)[2];
    joined += (suffix.find('e') != std::string::npos ? "error: " : "") + std::string((*it)[3]);
  }
  return joined;
}

class AgentInspectorsEndToEnd : public AgentEndToEndBase {};

TEST_F(AgentInspectorsEndToEnd, TheReportCarriesTheAnswersOfTheAgentsOwnInspectors) {
  std::string content = ActionFile(deployment, 900, "#!/bin/sh\nexit 0\n");
  content.insert(content.rfind("--b--"), "--b\r\n" + AnalysisPart());
  // The registration answer names the server and the adapter the agent forwards wake-on-LAN for.
  relay.SetScript(StandardRelayScript(
      deployment, Base(), content,
      {PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe",
                   "\"x-vantor-zozureva-computerid\": \"123,1,52311\", \"x-vantor-server\": \"7;relay.example\", "
                   "\"x-tvk-wakeonlan-adapterinfo\": \"00-11-22-33-44-55_10.1.2.0/24_10.1.2.33_1\"",
                   "")}));

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
  // The analysis is answered once the site is evaluated; a later report carries it if the
  // first went before.
  std::string report;
  ASSERT_TRUE(PollUntil(
      [&] {
        for (std::size_t i = 0; !(report = ReportBody(i)).empty(); ++i)
          if (!Answers(report, kQuestions.size()).empty()) return true;
        return false;
      },
      std::chrono::seconds(60)))
      << root.LogText() << "\n" << ReportBody(0);
  for (std::size_t i = 0; i < kQuestions.size(); ++i) {
    const std::string answers = Answers(report, i + 1);
    EXPECT_TRUE(std::regex_match(answers, std::regex(kQuestions[i].answer)))
        << kQuestions[i].relevance << " answered '" << answers << "'\n" << report;
  }

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
