// The settings files as the running agent sees them: a setting added to its file by hand, or in
// the file of a relay installed beside it, while it runs is taken up by the next evaluation, and
// a hand edit stays in the file through the agent's own writes and a restart; a protected setting reads the same, decrypted, in the agent and in
// evalq on the same root, and so does the digest of a value that is not ASCII, in a UTF-8 and in
// an 8-bit locale; "-encrypt" makes no settings file and says once when there is none.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// The names beside `file`, with their sizes, for a failure's message.
std::string FolderBeside(const std::string& file) {
  std::string text;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(file).parent_path()))
    text += "\n" + entry.path().filename().string() +
            (entry.is_regular_file() ? " " + std::to_string(entry.file_size()) : std::string(" (not a file)"));
  return text;
}

class SettingsFilesEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<StopCase> {};

TEST_P(SettingsFilesEndToEnd, AHandEditIsTakenUpWhileTheAgentRunsAndOutlivesItsWritesAndARestart) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment, {HandSettingAction(r, 41, "_Test_HandOne"), HandSettingAction(r, 42, "_Test_HandTwo"),
                                     HandSettingAction(r, 44, "_Test_HandRelay")})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Full Report posted successfully", std::chrono::seconds(60))) << root.LogText();
    // Evaluated with the setting absent: not relevant, not run.
    ASSERT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 41).find(":s=") != std::string::npos; },
                          std::chrono::seconds(30)))
        << ReportBody(0);
    EXPECT_FALSE(std::filesystem::exists(r + "/made41"));

    AppendSettingByHand(root, "_Test_HandOne", "yes");
    ASSERT_TRUE(agent.WaitForLog("(action:41) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_TRUE(std::filesystem::is_directory(r + "/made41"));
    // The relay hears the run, and the agent's own write kept the hand edit.
    EXPECT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 41).find(":s=Executed:") != std::string::npos; },
                          std::chrono::seconds(60)))
        << LastResultLine(Reports(), 41);
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction41", "done")) << ReadFile(SettingsFilePath(root));
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_HandOne", "yes")) << ReadFile(SettingsFilePath(root));

    // A relay installed beside the agent brings its own file: read, never written.
    const std::string relayFile = r + "/var/opt/TVKRelay/tvkrelay.config";
    const std::string relayText = std::string("[") + kSettingsKey + "_Test_HandRelay]\nvalue = yes\n";
    CoreTests::WriteFile(relayFile, relayText);
    ASSERT_TRUE(agent.WaitForLog("(action:44) ending action", std::chrono::seconds(60))) << root.LogText();
    EXPECT_EQ(ReadFile(relayFile), relayText);
    EXPECT_TRUE(SettingsFileHolds(root, "_Test_FromAction44", "done")) << ReadFile(SettingsFilePath(root));
    EXPECT_FALSE(SettingsFileHolds(root, "_Test_HandRelay", "yes")) << ReadFile(SettingsFilePath(root));

    // A second edit, and the agent stopped at once.
    AppendSettingByHand(root, "_Test_HandTwo", "yes");
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  AgentProcess again(root, LocalAgent());
  ASSERT_TRUE(again.WaitForLog("(action:42) ending action", std::chrono::seconds(60)))
      << root.LogText() << "\n" << ReadFile(SettingsFilePath(root)) << FolderBeside(SettingsFilePath(root));
  EXPECT_TRUE(PollUntil([&] { return LastResultLine(Reports(), 42).find(":s=Executed:") != std::string::npos; },
                        std::chrono::seconds(60)))
      << LastResultLine(Reports(), 42);
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"_Test_HandOne", "yes"}, {"_Test_HandTwo", "yes"}, {"_Test_FromAction41", "done"}, {"_Test_FromAction42", "done"}})
    EXPECT_TRUE(SettingsFileHolds(root, name, value)) << name << "\n" << ReadFile(SettingsFilePath(root));
  EXPECT_EQ(CountOf(root.LogText(), "(action:41) starting action"), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "(action:42) starting action"), 1u) << root.LogText();
  again.Signal(SIGTERM);
  EXPECT_EQ(again.Wait(), 0) << again.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Stops, SettingsFilesEndToEnd,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const auto& info) { return std::string(info.param.name); });

std::string Quoted(const std::string& text) { return "'" + text + "'"; }

class ProtectedSettingEndToEnd : public AgentEndToEndBase {};

// The agent stores the password it is given protected; its analysis and evalq on the same root
// both hash the plain text.
TEST_F(ProtectedSettingEndToEnd, EvalqAnswersAsTheAgentDoesForAProtectedSetting) {
  const std::string question = "sha256 of setting \"_TVKClient_Comm_ProxyPass\" of client";
  std::string content =
      ScriptActionsFile(deployment, {{43, "setting \"_TVKClient_Comm_ProxyPass\"=\"s3cret\" on \"{now}\" for client"}});
  content.insert(content.rfind("--b--"),
                 "--b\r\nContent-Type: application/x-vantor-zozureva-analysis\r\nx-tarnel-id: 77\r\n"
                 "x-relevant-when: true\r\nSubject: The proxy password\r\n\r\nq1: " + question + "\r\n");
  relay.SetScript(StandardRelayScript(deployment, Base(), content));
  const std::string expected = TestPeer::Run("printf %s s3cret | sha256sum | cut -d' ' -f1");
  ASSERT_EQ(expected.size(), 65u);
  const std::string hash = expected.substr(0, 64);

  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:43) ending action", std::chrono::seconds(60))) << root.LogText();
  EXPECT_TRUE(PollUntil(
      [&] {
        for (const std::string& report : Reports())
          if (report.find("\r\n1: " + hash + "\r\n") != std::string::npos) return true;
        return false;
      },
      std::chrono::seconds(60)))
      << ReportBody(0);
  // Stored protected, never in clear.
  for (const auto& entry : std::filesystem::directory_iterator(root.StorageFolder())) {
    if (entry.is_regular_file()) EXPECT_EQ(ReadFile(entry.path()).find("s3cret"), std::string::npos) << entry.path();
  }

  // The query tool changes nothing the agent keeps: the common folder's host list included.
  const std::string hostList = root.Path() + "/var/opt/TVKCommon/TVKHostname.id";
  const std::string hostsBefore = ReadFile(hostList);
  const std::string questions = root.Path() + "/question.txt";
  CoreTests::WriteFile(questions, question + "\n");
  const std::string answer = TestPeer::Run("env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(EVALQ_PROGRAM) + " < " +
                                           Quoted(questions) + " 2>&1");
  EXPECT_NE(answer.find("A: " + hash + "\n"), std::string::npos) << answer;
  EXPECT_EQ(ReadFile(hostList), hostsBefore);
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

struct DigestCase {
  const char* name;
  // The locale the agent and evalq run in (LANG; LC_ALL and LC_CTYPE unset), built for the test
  // when it is not the C library's own.
  const char* locale;
  bool built;
  // The value's bytes in that locale's character set.
  const char* localBytes;
  // Whether the second value, which Latin-1 lacks a character of, has a form there.
  bool secondConverts;
};
void PrintTo(const DigestCase& c, std::ostream* out) { *out << c.name; }

class SettingDigestEndToEnd : public AgentEndToEndBase, public ::testing::WithParamInterface<DigestCase> {};

// A setting value that is not ASCII is hashed in the local character set, by the agent and by
// evalq on the same root alike; one with no form there has a digest in neither.
TEST_P(SettingDigestEndToEnd, EvalqAndTheAgentHashANonAsciiValueAlike) {
  const DigestCase& c = GetParam();
  const std::string locales = root.Path() + "/locales";
  if (c.built) {
    ASSERT_TRUE(BuildLocale(locales, c.locale)) << "localedef made no " << c.locale;
  }
  AddDefaultSettings(SettingLine("_TVKClient_Test_Word", "caf\xc3\xa9") +
                     SettingLine("_TVKClient_Test_Price", "5 \xe2\x82\xac"));
  const std::vector<Property> questions = {{1, "sha256 of setting \"_TVKClient_Test_Word\" of client"},
                                           {2, "sha256 of setting \"_TVKClient_Test_Price\" of client"},
                                           {3, "exists sha256 of setting \"_TVKClient_Test_Price\" of client"}};
  relay.SetScript(StandardRelayScript(deployment, Base(), DigestContent(QuestionAnalysis(77, questions))));
  const std::string word = TestPeer::RunWithStdin("sha256sum", c.localBytes).substr(0, 64);
  const std::string price = TestPeer::RunWithStdin("sha256sum", "5 \xe2\x82\xac").substr(0, 64);
  const std::vector<std::string> environment = {"LOCPATH=" + locales, std::string("LANG=") + c.locale, "LC_ALL",
                                                "LC_CTYPE"};

  AgentOptions options = LocalAgent();
  options.environment = environment;
  AgentProcess agent(root, options);
  const std::string report = ReportAnswering({1, 3});
  ASSERT_FALSE(report.empty()) << root.LogText() << "\n" << ReportBody(0);
  EXPECT_EQ(AnswerOf(report, 1), word) << report;
  EXPECT_EQ(AnswerOf(report, 2), c.secondConverts ? price : "") << report;
  EXPECT_EQ(AnswerOf(report, 3), c.secondConverts ? "True" : "False") << report;

  const std::string answers =
      EvalqOutput(root, {questions[0].relevance, questions[1].relevance, questions[2].relevance}, environment);
  EXPECT_NE(answers.find("A: " + word + "\n"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("A: " + price + "\n") != std::string::npos, c.secondConverts) << answers;
  EXPECT_NE(answers.find(c.secondConverts ? "A: True\n" : "A: False\n"), std::string::npos) << answers;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
}

INSTANTIATE_TEST_SUITE_P(Locales, SettingDigestEndToEnd,
                         ::testing::Values(DigestCase{"UTF8", "C.UTF-8", false, "caf\xc3\xa9", true},
                                           DigestCase{"Latin1", "fr_FR.ISO-8859-1", true, "caf\xe9", false}),
                         [](const ::testing::TestParamInfo<DigestCase>& info) { return std::string(info.param.name); });

class LongValueEndToEnd : public AgentEndToEndBase {};

// A hand-written value whose line fits the file but which, percent-encoded as the file is
// written, would not (550 accented letters make a line of 1,108 bytes, 3,308 characters once
// encoded) is answered as it stands.
TEST_F(LongValueEndToEnd, EvalqAnswersAValueWhoseLineFitsOnlyAsWritten) {
  std::string accents;
  for (int i = 0; i < 550; ++i) accents += "\xc3\xa9";
  CoreTests::WriteFile(SettingsFilePath(root), SettingLine("_Test_Accents", accents) + SettingLine("_Test_Plain", "1"));
  const std::string answers = EvalqOutput(root, {"value of setting \"_Test_Accents\" of client",
                                                 "value of setting \"_Test_Plain\" of client"});
  EXPECT_NE(answers.find("A: " + accents + "\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("A: 1\n"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("nonexistent"), std::string::npos) << answers;
  EXPECT_EQ(answers.find("left out whole"), std::string::npos) << answers;
}

class EncryptCommandEndToEnd : public AgentEndToEndBase {};

// "-encrypt" neither makes the settings file from its template nor fails without either; with
// neither it says so in one line and goes on.
TEST_F(EncryptCommandEndToEnd, EncryptMakesNoSettingsFileAndSaysOnceWhenThereIsNone) {
  const std::string shipped = SettingsFilePath(root) + ".default";
  const struct {
    const char* name;
    bool withTemplate;
    std::string err;
  } cases[] = {
      {"only the template", true, ""},
      {"neither file", false, "No default config file found: " + shipped + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.withTemplate) std::filesystem::remove(shipped);
    const std::string errors = root.Path() + "/encrypt.err";
    const std::string out = TestPeer::Run("env TVK_ROOT=" + Quoted(root.Path()) + " " + Quoted(TVKCLIENT_LOCAL_PROGRAM) +
                                          " -encrypt hello 2>" + Quoted(errors) + " </dev/null");
    EXPECT_EQ(ReadFile(errors), c.err);
    // Past the settings to the encryption, which the tests' masthead (it names no owner
    // certificate) cannot key: the line names what it lacks.
    EXPECT_EQ(out.rfind("Cryptographic module initialized successfully.\nError during encryption: the masthead holds "
                        "no owner certificate (\"TVK Deployment Owner Certificate v1\"), whose public key the "
                        "encryption needs\n",
                        0),
              0u)
        << out;
    EXPECT_FALSE(std::filesystem::exists(SettingsFilePath(root)));
    EXPECT_EQ(std::filesystem::exists(shipped), c.withTemplate);
  }
}

// A stored protected value that the start-up's rewrite cannot convert (written under another
// key, and the shared host list that names the former hosts is damaged) stays as it is stored,
// with a line naming it: the agent starts, every time.
TEST_F(ProtectedSettingEndToEnd, AValueTheRewriteCannotConvertIsKeptAndTheAgentStarts) {
  const std::string common = root.Path() + "/var/opt/TVKCommon";
  std::filesystem::create_directories(common);
  ::chmod(common.c_str(), 0755);
  CoreTests::WriteFile(common + "/TVKHostname.id", "not a host list\n");
  const std::string protectedFile = root.StorageFolder() + "/tvkclient.obf";
  const std::string stored = "[TVKClient_Comm_ProxyPass]\nvalue = {aes,1}QUJDREVGR0hJSktMTU5PUA==\n";
  CoreTests::WriteFile(protectedFile, stored);
  ::chmod(protectedFile.c_str(), 0600);
  relay.SetScript(StandardRelayScript(deployment, Base(), ActionFile(deployment, 17, "#!/bin/sh\n")));
  const std::string line = "The protected setting TVKClient_Comm_ProxyPass of ";
  for (std::size_t life = 1; life <= 2; ++life) {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return CountOf(root.LogText(), "   Entering Service Loop.\n") == life; },
                          std::chrono::seconds(60)))
        << root.LogText() << agent.StandardError();
    EXPECT_EQ(CountOf(root.LogText(), line), life) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  EXPECT_EQ(ReadFile(protectedFile), stored);
}

}  // namespace
