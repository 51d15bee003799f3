// The agent's locale setting as the running agent answers it: the character-type locale it
// names is the one the agent's local character set and its "system locale" follow, over
// whatever the environment says; with the setting turned off, or naming a locale the machine
// lacks, the environment's stands. evalq on the same root, which has no such setting, answers
// the environment's every time.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"

namespace {

using namespace AgentTests;

constexpr char kEightBit[] = "fr_FR.ISO-8859-1";
constexpr char kUTF8[] = "de_DE.UTF-8";

struct LocaleCase {
  const char* name;
  // The environment's LANG (LC_ALL and LC_CTYPE are unset).
  const char* lang;
  // _TVKClient_ActionManager_Locale, and _TVKClient_ActionManager_LocaleEnable ("" leaves them out).
  const char* setting;
  const char* enable;
  // The agent's answers, then evalq's.
  const char* agentLocale;
  const char* agentCharacterSet;
  const char* evalqLocale;
  const char* evalqCharacterSet;
};
void PrintTo(const LocaleCase& c, std::ostream* out) { *out << c.name; }

const Property kQuestions[] = {
    {1, "platform id of system locale"},
    {2, "local character set of client"},
};

class CharacterTypeLocaleEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<LocaleCase> {};

TEST_P(CharacterTypeLocaleEndToEnd, TheAgentAnswersInTheLocaleItsSettingNames) {
  const LocaleCase& c = GetParam();
  const std::string locales = root.Path() + "/locales";
  ASSERT_TRUE(BuildLocale(locales, kEightBit)) << "localedef made no " << kEightBit;
  ASSERT_TRUE(BuildLocale(locales, kUTF8)) << "localedef made no " << kUTF8;
  if (*c.setting) AddDefaultSettings(SettingLine("_TVKClient_ActionManager_Locale", c.setting));
  if (*c.enable) AddDefaultSettings(SettingLine("_TVKClient_ActionManager_LocaleEnable", c.enable));
  relay.SetScript(StandardRelayScript(
      deployment, Base(), DigestContent(QuestionAnalysis(77, {std::begin(kQuestions), std::end(kQuestions)}))));
  const std::vector<std::string> environment = {"LOCPATH=" + locales, std::string("LANG=") + c.lang, "LC_ALL",
                                                "LC_CTYPE"};

  AgentOptions options = LocalAgent();
  options.environment = environment;
  AgentProcess agent(root, options);
  const std::string report = ReportAnswering({1, 2});
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  EXPECT_EQ(AnswerOf(report, 1), c.agentLocale) << report;
  EXPECT_EQ(AnswerOf(report, 2), c.agentCharacterSet) << report;

  const std::string answers = EvalqOutput(root, {kQuestions[0].relevance, kQuestions[1].relevance}, environment);
  EXPECT_NE(answers.find(std::string("A: ") + c.evalqLocale + "\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find(std::string("A: ") + c.evalqCharacterSet + "\n"), std::string::npos) << answers;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterTypeLocaleEndToEnd,
    ::testing::Values(
        LocaleCase{"SettingNamesAnEightBitLocale", "C.UTF-8", kEightBit, "", kEightBit, "ISO_8859-1:1987", "en.UTF-8",
                   "UTF-8"},
        LocaleCase{"SettingNamesAUTF8Locale", kEightBit, kUTF8, "", kUTF8, "UTF-8", kEightBit, "ISO_8859-1:1987"},
        LocaleCase{"SettingTurnedOff", kEightBit, kUTF8, "0", kEightBit, "ISO_8859-1:1987", kEightBit,
                   "ISO_8859-1:1987"},
        LocaleCase{"SettingNamesAMissingLocale", kEightBit, "xx_XX.NOPE", "", kEightBit, "ISO_8859-1:1987", kEightBit,
                   "ISO_8859-1:1987"},
        LocaleCase{"NoSetting", kEightBit, "", "", kEightBit, "ISO_8859-1:1987", kEightBit, "ISO_8859-1:1987"}),
    [](const ::testing::TestParamInfo<LocaleCase>& info) { return std::string(info.param.name); });

class AgentLocaleTextEndToEnd : public AgentEndToEndBase {};

// In the eight-bit locale its setting names, the agent parses its report questions in that
// character set: a character the set lacks fails its question as a character set conversion.
// A setting an action gives is kept in UTF-8 all the same, and the agent and evalq, whatever
// evalq's own environment, read it back as the four characters it has.
TEST_F(AgentLocaleTextEndToEnd, QuestionsAreParsedInTheAgentsCharacterSetAndSettingsKeptInUTF8) {
  const std::string locales = root.Path() + "/locales";
  ASSERT_TRUE(BuildLocale(locales, kEightBit)) << "localedef made no " << kEightBit;
  AddDefaultSettings(SettingLine("_TVKClient_ActionManager_Locale", kEightBit));
  const std::vector<Property> questions = {
      {1, "length of \"\xc3\xa9\""},
      {2, "length of \"\xe2\x82\xac\""},
      {3, "length of value of setting \"_Test_Word\" of client"},
  };
  // The site names no content character set: its action scripts are in the agent's.
  std::string content =
      ScriptActionsFile(deployment, {{43, "setting \"_Test_Word\"=\"caf\xe9\" on \"{now}\" for client"}});
  content.insert(content.rfind("--b--"), QuestionAnalysis(77, questions));
  relay.SetScript(StandardRelayScript(deployment, Base(), content));

  AgentOptions options = LocalAgent();
  options.environment = {"LOCPATH=" + locales, "LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"};
  AgentProcess agent(root, options);
  ASSERT_TRUE(agent.WaitForLog("(action:43) ending action", std::chrono::seconds(120))) << root.LogText();
  const std::string report = ReportAnswering({1, 3}, std::chrono::seconds(120));
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  EXPECT_EQ(AnswerOf(report, 1), "1") << report;
  EXPECT_NE(report.find("\r\n2e: The expression could not be understood: CharacterSetResult: UErrorCode=10 "
                        "[U_INVALID_CHAR_FOUND] in ucnv_fromUChars [\"\\xac\"]\r\n"),
            std::string::npos)
      << report;
  EXPECT_EQ(AnswerOf(report, 3), "4") << report;
  EXPECT_TRUE(SettingsFileHolds(root, "_Test_Word", "caf%C3%A9")) << CoreTests::ReadFile(SettingsFilePath(root));
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();

  const struct {
    const char* name;
    std::vector<std::string> environment;
  } runs[] = {
      {"UTF-8 environment", {"LOCPATH=" + locales, "LANG=C.UTF-8", "LC_ALL", "LC_CTYPE"}},
      {"LC_ALL=C", {"LOCPATH=" + locales, "LC_ALL=C"}},
      {"no locale variables", {"LOCPATH=" + locales, "LANG", "LC_ALL", "LC_CTYPE"}},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const std::string answers = EvalqOutput(root,
                                            {"length of value of setting \"_Test_Word\" of client",
                                             "value of setting \"_Test_Word\" of client = \"caf%C3%A9\""},
                                            run.environment);
    EXPECT_NE(answers.find("A: 4\n"), std::string::npos) << answers;
    EXPECT_NE(answers.find("A: True\n"), std::string::npos) << answers;
  }
}

}  // namespace
