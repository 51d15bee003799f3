// The running agent's compliance API: a requester drops "request.xml" into the agent's
// request folder naming a compliance document of the action site, and reads the agent's
// "response.xml" answers until the items are evaluated. Each item answers as evalq answers the
// same expression on the same root, whatever the expression's length.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

// The value of an XPath expression over a response.
std::string XPath(const std::string& document, const std::string& expression) {
  return TestPeer::TrimTrailingNewlines(TestPeer::RunWithStdin("xmllint --xpath '" + expression + "' - 2>&1", document));
}

// What evalq printed for one question: its answers, or its error.
struct EvalqAnswer {
  std::vector<std::string> values;
  std::string error;
};

// evalq's blocks, one per question, in order.
std::vector<EvalqAnswer> ParseEvalq(const std::string& output) {
  std::vector<EvalqAnswer> answers;
  std::size_t at = 0;
  while (at < output.size()) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(at, end - at);
    at = end + 1;
    if (line.rfind("Q: ", 0) == 0) {
      answers.emplace_back();
    } else if (!answers.empty() && line.rfind("A: ", 0) == 0) {
      answers.back().values.push_back(line.substr(3));
    } else if (!answers.empty() && line.rfind("E: ", 0) == 0) {
      answers.back().error = line.substr(3);
    }
  }
  // The prompt after the last question opens a block of its own.
  if (!answers.empty() && answers.back().values.empty() && answers.back().error.empty()) answers.pop_back();
  return answers;
}

// An expression of exactly `size` bytes of each shape: a string constant whose length is the
// answer, and a sum whose second term lies at the end.
std::string LengthOf(std::size_t size) { return "length of \"" + std::string(size - 12, 'A') + "\""; }
std::string SpreadSum(std::size_t size) { return "1" + std::string(size - 6, ' ') + " + 41"; }

struct Item {
  std::string designator;
  std::string expression;
};

class ComplianceApiEndToEnd : public AgentEndToEndBase {
 protected:
  std::string RequestFolder() const { return root.StorageFolder() + "/RequestDir"; }
  std::string ResponseFolder() const { return root.StorageFolder() + "/ResponseDir"; }

  // One request as a requester makes it: written aside, moved into place, and the answer read
  // once the agent has taken the request and written its response.
  std::string Ask(const std::string& body) const {
    const std::string request = RequestFolder() + "/request.xml";
    const std::string response = ResponseFolder() + "/response.xml";
    WriteFile(RequestFolder() + "/requestTemp.xml", body);
    std::filesystem::rename(RequestFolder() + "/requestTemp.xml", request);
    std::string answer;
    // The agent removes its earlier answer before it takes the request.
    PollUntil(
        [&] {
          if (std::filesystem::exists(request) || !std::filesystem::exists(response)) return false;
          answer = ReadFile(response);
          return !XPath(answer, "string(/*/ResponseType)").empty();
        },
        std::chrono::seconds(60));
    return answer;
  }
};

TEST_F(ComplianceApiEndToEnd, ItemsOfEveryLengthAnswerAsEvalqDoes) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 900, "#!/bin/sh\nexit 0\n")));
  std::vector<Item> items;
  for (const std::size_t size : {1023u, 1024u, 1025u, 5000u}) {
    items.push_back({"length" + std::to_string(size), LengthOf(size)});
    items.push_back({"sum" + std::to_string(size), SpreadSum(size)});
  }
  std::string document = "<?xml version=\"1.0\"?><TVKClientComplianceDocument Version=\"1.0\">";
  for (const Item& item : items)
    document += "<ComplianceItem><Designator>" + item.designator + "</Designator><Expression>" + item.expression +
                "</Expression><Description>d</Description><Comment>c</Comment></ComplianceItem>";
  document += "</TVKClientComplianceDocument>";

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
  ASSERT_TRUE(PollUntil([&] { return std::filesystem::is_directory(RequestFolder()); })) << root.LogText();
  std::filesystem::create_directories(ResponseFolder());
  std::filesystem::create_directories(ActionSiteFolder() + "/__Compliance");
  WriteFile(ActionSiteFolder() + "/__Compliance/long.xml", document);

  const std::string open =
      "<?xml version=\"1.0\"?><TVKClientComplianceRequest Version=\"1.0\"><RequestType>Open</RequestType>"
      "<RequestURL>ActionSite</RequestURL><RequestDOC>long.xml</RequestDOC><RequestFlags>0</RequestFlags>"
      "</TVKClientComplianceRequest>";
  ASSERT_EQ(XPath(Ask(open), "string(/*/ResponseType)"), "Open") << root.LogText();
  const std::string progress =
      "<?xml version=\"1.0\"?><TVKClientComplianceRequest><RequestType>Progress</RequestType>"
      "</TVKClientComplianceRequest>";
  std::string answer;
  ASSERT_TRUE(PollUntil(
      [&] {
        answer = Ask(progress);
        return XPath(answer, "string(/*/ResponseProgressState)") != "3";
      },
      std::chrono::seconds(60)))
      << answer;
  ASSERT_EQ(XPath(answer, "string(/*/ResponseProgressState)"), "1") << answer;

  std::vector<std::string> questions;
  for (const Item& item : items) questions.push_back(item.expression);
  const std::vector<EvalqAnswer> expected = ParseEvalq(EvalqOutput(root, questions));
  ASSERT_EQ(expected.size(), items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::string records = "/*/ResponseItem[Designator=\"" + items[i].designator + "\"]";
    if (!expected[i].error.empty()) {
      EXPECT_EQ(XPath(answer, "count(" + records + ")"), "1") << items[i].designator;
      EXPECT_EQ(XPath(answer, "string(" + records + "/Result)"), "Error: " + expected[i].error) << items[i].designator;
      EXPECT_EQ(XPath(answer, "string(" + records + "/ResultType)"), "<error>") << items[i].designator;
      continue;
    }
    ASSERT_EQ(expected[i].values.size(), 1u) << items[i].designator;
    EXPECT_EQ(XPath(answer, "count(" + records + ")"), "1") << items[i].designator;
    EXPECT_EQ(XPath(answer, "string(" + records + "/Result)"), expected[i].values[0]) << items[i].designator;
    EXPECT_EQ(XPath(answer, "string(" + records + "/ResultType)"), "integer") << items[i].designator;
  }

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

}  // namespace
