// Text from outside that the locale cannot read: a variable of the environment, a file name and
// a line of "/etc/passwd" holding a byte that is no character in the locale. The running agent
// and evalq still answer the system's locale: the process locale's name, or English for the C
// locales, whose look at the environment fails; every other inspector fails only where its own
// text is unreadable, and a folder listing leaves such a name out or carries it in bytes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;
using CoreTests::WriteFile;

// A byte that starts no character in ASCII or UTF-8.
const std::string kUnreadable = "caf\xff";

constexpr char kUTF8Locale[] = "de_DE.UTF-8";

struct AgentCase {
  const char* name;
  // The agent's environment besides the unreadable variable, and its answers.
  std::vector<std::string> environment;
  const char* locale;
  const char* language;
};
void PrintTo(const AgentCase& c, std::ostream* out) { *out << c.name; }

const Property kLocaleQuestions[] = {
    {1, "platform id of system locale"},
    {2, "system language"},
    {3, "platform id of system ui language"},
};

class UnreadableEnvironmentEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<AgentCase> {};

TEST_P(UnreadableEnvironmentEndToEnd, TheAgentStillAnswersTheSystemLocale) {
  const AgentCase& c = GetParam();
  const std::string locales = root.Path() + "/locales";
  ASSERT_TRUE(BuildLocale(locales, kUTF8Locale)) << "localedef made no " << kUTF8Locale;
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      DigestContent(QuestionAnalysis(77, {std::begin(kLocaleQuestions), std::end(kLocaleQuestions)}))));
  std::vector<std::string> environment = {"LOCPATH=" + locales, "TVK_UNREADABLE=" + kUnreadable, "LC_ALL", "LC_CTYPE"};
  environment.insert(environment.end(), c.environment.begin(), c.environment.end());
  AgentOptions options = LocalAgent();
  options.environment = environment;

  AgentProcess agent(root, options);
  const std::string report = ReportAnswering({1, 2, 3});
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  EXPECT_EQ(AnswerOf(report, 1), c.locale) << report;
  EXPECT_EQ(AnswerOf(report, 2), c.language) << report;
  EXPECT_EQ(AnswerOf(report, 3), c.locale) << report;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableEnvironmentEndToEnd,
    ::testing::Values(
        // The process locale answers without the environment.
        AgentCase{"ProcessLocale", {std::string("LANG=") + kUTF8Locale}, kUTF8Locale, "German (Germany)"},
        // The agent runs the C locale as C.UTF-8, which looks at the environment; that cannot
        // be read whole: English.
        AgentCase{"EnglishUnderTheCLocale", {"LC_ALL=C", "LANG=fr_FR.UTF-8"}, "en.UTF-8", "English"}),
    [](const auto& info) { return std::string(info.param.name); });

// evalq on a root whose environment, folder and password file each hold the unreadable byte,
// under the C locale and under UTF-8: each question answers, or fails, as its inspector does.
// The system's locale answers; the environment's own properties, which read every variable,
// "find files" and the local users fail; the folder listings leave the name out or carry it in
// bytes.
TEST(UnreadableTextQueries, EachInspectorFailsOnlyOnItsOwnUnreadableText) {
  AgentRoot root;
  const std::string folder = root.Path() + "/names";
  std::filesystem::create_directories(folder);
  WriteFile(folder + "/good.txt", "g");
  WriteFile(folder + "/" + kUnreadable + ".txt", "b");
  std::filesystem::create_directories(root.Path() + "/etc");
  WriteFile(root.Path() + "/etc/passwd", "good:x:1:1:Good:/h:/bin/sh\nbad:x:2:2:" + kUnreadable + ":/h:/bin/sh\n");

  const std::string of = " of folder \"" + folder + "\"";
  // Each question and its answer line, or "E: " for a failure.
  const std::vector<std::pair<std::string, std::string>> rows = {
      // The environment the C locales look at cannot be read whole: English, whatever LANG says.
      {"primary language of system locale as string", "A: English"},
      {"system language", "A: English"},
      {"primary language of system ui language as string", "A: English"},
      {"names of variables of environment", "E: "},
      {"number of files" + of, "A: 1"},
      {"number of string named files" + of, "A: 1"},
      {"number of binary named files" + of, "A: 2"},
      {"number of find files \"*.txt\"" + of, "E: "},
      {"number of local users", "E: "},
  };
  for (const char* locale : {"C", "C.UTF-8"}) {
    std::vector<std::string> questions;
    for (const auto& row : rows) questions.push_back(row.first);
    const std::string output = EvalqOutput(
        root, questions, {std::string("LC_ALL=") + locale, "LANG=fr_FR.UTF-8", "LC_CTYPE", "TVK_UNREADABLE=" + kUnreadable});
    // Each question's block: from its "Q: " line to the next.
    for (const auto& [question, answer] : rows) {
      const std::size_t at = output.find("Q: " + question + "\n");
      ASSERT_NE(at, std::string::npos) << question << "\n" << output;
      const std::size_t end = output.find("\nQ: ", at + 1);
      const std::string block = output.substr(at, end == std::string::npos ? std::string::npos : end - at);
      EXPECT_NE(block.find("\n" + answer), std::string::npos) << locale << ": " << block;
    }
  }
}

}  // namespace
