// Report answer lines of real questions, evaluated by the relevance engine over the query
// tools' inspector context.
#include <gtest/gtest.h>

#include <string>

#include "agent/formats/report_qid_asker.h"
#include "query/eval_context.h"

namespace {

struct Lines : LineReceiver {
  std::string text;
  void Begin(StreamOffset) override {}
  void ReceiveText(UText piece) override {
    EXPECT_FALSE(piece.IsEmpty());
    text += piece.ToStdString();
  }
  void EndOfLine(OffsetRange) override { text += "\r\n"; }
  void End(StreamOffset) override {}
};

std::string Ask(ReportQidAsker& asker, Lines& out, const std::string& id, const std::string& question) {
  out.text.clear();
  asker.Begin(0);
  asker.SetQuestionText(UText(id));
  asker.ReceiveText(UText(question));
  asker.EndOfLine(OffsetRange{});
  asker.End(0);
  return out.text;
}

struct AskCase {
  const char* what;
  std::string question;
  bool typeInformation;
  std::string lines;
};

TEST(ReportQidAsker, QuestionsGiveTheirResultLines) {
  const std::string a1024(1024, 'a');
  const AskCase cases[] = {
      {"singular", "\"x\"", false, "7: x\r\n"},
      {"type line first", "\"x\"", true, "7i: string\r\n7: x\r\n"},
      {"1024 characters are written", "\"" + a1024 + "\"", false, "7: " + a1024 + "\r\n"},
      {"1025 are dropped", "\"" + a1024 + "b\"", false, "7e: ...\r\n"},
      {"escapes", "\"50%25 a%09b%0dc\"", false, "7: 50%25 a%09b%0dc\r\n"},
      {"plural", "(1;2)", false, "7m: \r\n7m: 1\r\n7m: 2\r\n"},
      {"empty plural", "(1;2) whose (it > 5)", false, "7m: \r\n"},
      {"plural with an overlong answer", "(\"b\";\"" + a1024 + "b\")", false, "7m: \r\n7m: b\r\n7me: ...\r\n"},
  };
  EvalContext context;
  Lines out;
  for (const auto& c : cases) {
    ReportQidAsker asker(out, context, 1024, c.typeInformation);
    EXPECT_EQ(Ask(asker, out, "7", c.question), c.lines) << c.what;
  }
}

TEST(ReportQidAsker, FailuresBecomeErrorLines) {
  EvalContext context;
  Lines out;
  ReportQidAsker asker(out, context, 1024, true);
  const std::string parse = Ask(asker, out, "12", "1 +");
  EXPECT_EQ(parse.rfind("12e: ", 0), 0u) << parse;
  EXPECT_EQ(parse.find("12m"), std::string::npos);
  EXPECT_EQ(parse.find("12i"), std::string::npos);

  const std::string failing = Ask(asker, out, "12", "(1; 1/0; 3)");
  EXPECT_EQ(failing.rfind("12m: \r\n12i: ", 0), 0u) << failing;
  EXPECT_NE(failing.find("\r\n12me: "), std::string::npos) << failing;

  const std::string singular = Ask(asker, out, "12", "1/0");
  EXPECT_EQ(singular.rfind("12i: ", 0), 0u) << singular;
  EXPECT_NE(singular.find("\r\n12e: "), std::string::npos) << singular;

  const std::string longId(50, '9');
  EXPECT_EQ(Ask(asker, out, longId, "\"x\""), longId.substr(0, 40) + "i: string\r\n" + longId.substr(0, 40) + ": x\r\n");

  // The asker serves the next question afresh.
  EXPECT_EQ(Ask(asker, out, "13", "\"y\""), "13i: string\r\n13: y\r\n");
}

TEST(ReportQidAsker, AnswerEscaping) {
  EXPECT_EQ(ReportQidAsker::EscapeAnswer(UText("%\t\r\n\x7f" "caf\xe9"), true), "%25%09%0d%0a%7fcaf%e9");
  EXPECT_EQ(ReportQidAsker::EscapeAnswer(UText("caf\xc3\xa9"), false), "caf\xc3\xa9");
  EXPECT_EQ(ReportQidAsker::EscapeAnswer(UText(std::string("\0x", 2)), false), "%00x");
}

}  // namespace

#include "inspectors/agent/tests/client_file_facet.h"
#include "inspectors/agent/tests/tagged_protection.h"
#include "settings/inspector_settings_context.h"
#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"
#include "settings/tests/process_root.h"

namespace {

struct SettingsHost : InspectorContext, InspectorSettingsContext, ClientFileFacet {};

TEST(ReportQidAsker, SettingAnswersShowSecretsOnlyInTheirProtectedForm) {
  ResetAgentConfiguration();
  TaggedProtection protection;
  SettingTextProtection::Install(&protection);
  SettingsHost host;
  const std::int64_t t = 1709283600LL * 1000000;
  ASSERT_TRUE(host.ClientSettings().SetValue(UText("Client"), UText("_TVKClient_Comm_ProxyPass"), UText("hunter2"), t));
  ASSERT_TRUE(host.ClientSettings().SetValue(UText("Client"), UText("Plain"), UText("a b%"), t));
  Lines out;
  ReportQidAsker asker(out, host, 1024, false);
  // Name and value are percent-encoded, and the line escapes that text's "%" once more.
  EXPECT_EQ(Ask(asker, out, "3", "setting \"_TVKClient_Comm_ProxyPass\" of client"),
            "3: _TVKClient_Comm_ProxyPass=%257baes%252c1%257d2retnuh\r\n");
  EXPECT_EQ(Ask(asker, out, "3", "setting \"Plain\" of client"), "3: Plain=a%2520b%2525\r\n");
  // The legacy form is the secret itself: nothing of it is reported.
  ASSERT_TRUE(SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, UText("TVKClient_Comm_ProxyPass"),
                                               UText("{obf}aHVudGVyMg==")));
  EXPECT_EQ(Ask(asker, out, "3", "setting \"_TVKClient_Comm_ProxyPass\" of client"),
            "3: _TVKClient_Comm_ProxyPass=\r\n");
  SettingTextProtection::Install(nullptr);
}

}  // namespace
