// The agent's locale setting as the running agent answers it: the character-type locale it
// names is the one the agent's local character set and its "system locale" follow, over
// whatever the environment says; with the setting turned off, or naming a locale the machine
// lacks, the environment's stands. evalq on the same root, which has no such setting, answers
// the environment's every time.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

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

}  // namespace
