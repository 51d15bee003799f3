// What a running agent tells relevance about an action: "action" names the action whose
// relevance, constraint or command is being evaluated, the parameters its headers and its
// "parameter" lines define reach its later lines, and its download folder holds what it
// prefetched. Signed actions whose relevance and lines depend on each value, run by the real
// agent against the fake relay, checked by the files they leave and the states the relay hears.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

const std::string kDemo = "the demo file\n";

class ActionContextEndToEnd : public AgentEndToEndBase {
 protected:
  ActionContextEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}

  // The line that prefetches demo.txt from the relay.
  std::string PrefetchDemo() const {
    return "prefetch demo.txt sha1:" + GatherTests::Sha1Hex(kDemo) + " size:" + std::to_string(kDemo.size()) + " " +
           Base() + "/files/demo.txt";
  }
  // Item `id`: a "Group Header" digest of these members.
  std::string GroupMessage(int id, const std::vector<ScriptAction>& members) const {
    const std::string boundary = "grp" + std::to_string(id);
    std::string text = "Content-Type: multipart/digest; boundary=" + boundary + "\r\nx-tarnel-id: " +
                       std::to_string(id) + "\r\nx-relevant-when: true\r\nx-action-component-type: Group Header\r\n"
                       "Subject: Group " + std::to_string(id) + "\r\nx-vantor-minimum-required-client-version: 7.0.0.0\r\n\r\n";
    for (const ScriptAction& member : members) text += "--" + boundary + "\r\n" + ScriptActionMessage(deployment, member);
    return text + "--" + boundary + "--\r\n";
  }
  // The relay serves the content (the actions, then `group` when given) and demo.txt for the
  // actions named.
  void Serve(const std::vector<ScriptAction>& actions, const std::vector<int>& downloading,
             const std::string& group = "") {
    std::string available = "1\n";
    for (const int id : downloading) available += "aid=" + std::to_string(id) + ",index=1,sha1=null,state=Available\n";
    std::string content = ScriptActionsFile(deployment, actions);
    if (!group.empty()) content.insert(content.rfind("--b--\r\n"), "--b\r\n" + group);
    relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                        {PrefixRoute("/DownloadRequest", "", available),
                                         PrefixRoute("/qxmirror/downloads/", "", kDemo),
                                         PrefixRoute("/files/demo.txt", "", kDemo)}));
  }
  void Dump() const {
    const std::vector<std::string> all = Reports();
    for (int id = 60; id <= 73; ++id) std::cout << LastResultLine(all, id) << "\n";
    std::cout << root.LogText() << "\n";
  }
};

// The action 61 needs itself as "action" to be relevant, and reads its id in its lines; 62 is
// relevant only where no action is current, so never. 63 adds a parameter although its message
// names none, 64 after a prefetch, and both read it back. 66 carries a parameter header and
// waits on a constraint about itself that the test makes true later. The "activate-when" of 71,
// a member of the group 70, is evaluated as the action its "tarnel-context" names, that of 73 as
// the member itself.
TEST_F(ActionContextEndToEnd, RelevanceConstraintsAndLinesSeeTheActionAndItsParameters) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {61, "appendfile {id of action}\r\nappendfile {id of active action}\r\nappendfile {active of action}\r\n"
           "copy __appendfile \"" + r + "/id61\"",
       "", "exists action and id of action = 61 and not exists file \"" + r + "/id61\""},
      {62, "folder create \"" + r + "/made62\"", "", "not exists action"},
      {63, "parameter \"p1\"=\"hello\"\r\nappendfile {parameter \"p1\"}\r\nappendfile {parameter \"p1\" of action}\r\n"
           "copy __appendfile \"" + r + "/p63\"",
       "", "not exists file \"" + r + "/p63\""},
      {64, PrefetchDemo() + "\r\nparameter \"p1\"=\"hello\"\r\nappendfile {parameter \"p1\"}\r\ncopy __appendfile \"" + r +
               "/p64\"",
       "", "not exists file \"" + r + "/p64\""},
      {66, "parameter \"p1\"=\"added\"\r\nappendfile {parameter \"h1\"}\r\nappendfile {parameter \"p1\"}\r\n"
           "copy __appendfile \"" + r + "/p66\"",
       "action-activation-constraint: id of action = 66 and exists file \"" + r + "/go66\"\r\n",
       "not exists file \"" + r + "/p66\"", "action-parameter: \"h1\"=\"fromheader\"\r\n"},
  };
  // The group 70: its member 71 may run only while "action" is 61, which its "tarnel-context"
  // names; 72 has no constraint; 73's constraint asks about 73 itself. A member whose constraint
  // fails is passed over.
  const std::vector<ScriptAction> members = {
      {71, "folder create \"" + r + "/made71\"", "x-action-component-type: Group SubAction\r\n", "true",
       "tarnel-context: 61\r\nactivate-when: id of action = 61\r\n"},
      {72, "folder create \"" + r + "/made72\"", "x-action-component-type: Group SubAction\r\n"},
      {73, "folder create \"" + r + "/made73\"", "x-action-component-type: Group SubAction\r\n", "true",
       "activate-when: id of action = 73\r\n"},
  };
  Serve(actions, {64}, GroupMessage(70, members));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  for (const int id : {61, 63, 64})
    EXPECT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(120)))
        << id << "\n" << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:70) ending group action (completed)", std::chrono::seconds(120)))
      << root.LogText();
  // 66 waits on its constraint until the file exists; the re-check asks about 66 itself.
  EXPECT_TRUE(ReportedAfter(0, 66, ":constrained=1:")) << LastResultLine(Reports(), 66);
  EXPECT_FALSE(std::filesystem::exists(r + "/p66"));
  CoreTests::WriteFile(r + "/go66", "");
  EXPECT_TRUE(agent.WaitForLog("(action:66) ending action", std::chrono::seconds(120))) << root.LogText();

  EXPECT_EQ(ReadFile(r + "/id61"), "61\n61\nTrue\n");
  EXPECT_EQ(ReadFile(r + "/p63"), "hello\nhello\n");
  EXPECT_EQ(ReadFile(r + "/p64"), "hello\n");
  EXPECT_EQ(ReadFile(r + "/p66"), "fromheader\nadded\n");
  EXPECT_TRUE(std::filesystem::is_directory(r + "/made71"));
  EXPECT_TRUE(std::filesystem::is_directory(r + "/made72"));
  EXPECT_TRUE(std::filesystem::is_directory(r + "/made73"));
  EXPECT_FALSE(std::filesystem::exists(r + "/made62"));
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Command failed"), std::string::npos) << log;
  EXPECT_EQ(log.find("(action:62)"), std::string::npos) << log;

  // Each ran once and its run ended its relevance.
  for (const int id : {61, 63, 64, 66}) {
    EXPECT_TRUE(ReportedAfter(0, id, ":s=Executed:")) << id << " " << LastResultLine(Reports(), id);
    EXPECT_EQ(CountOf(root.LogText(), "(action:" + std::to_string(id) + ") ending action"), 1u) << id;
  }
  if (HasFailure()) Dump();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// After its prefetch the running action finds the file in its download folder, by name and by
// path, and the folder is its site's "__Download".
TEST_F(ActionContextEndToEnd, TheDownloadFolderIsTheRunningActionsFolder) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {65, PrefetchDemo() + "\r\nappendfile {download path \"demo.txt\"}\r\nappendfile {exists download file \"demo.txt\"}\r\n"
                            "appendfile {pathname of download folder}\r\nappendfile {lines of download file \"demo.txt\"}\r\n"
                            "copy __appendfile \"" + r + "/d65\"",
       "", "not exists file \"" + r + "/d65\""},
  };
  Serve(actions, {65});
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:65) ending action", std::chrono::seconds(120))) << root.LogText();
  const std::string download = ActionSiteFolder() + "/__Download";
  EXPECT_EQ(ReadFile(r + "/d65"), download + "/demo.txt\nTrue\n" + download + "\nthe demo file\n");
  EXPECT_TRUE(ReportedAfter(0, 65, ":s=Executed:")) << LastResultLine(Reports(), 65);
  EXPECT_EQ(root.LogText().find("Command failed"), std::string::npos);
  if (HasFailure()) Dump();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// An action that ran and so stopped being relevant reports when that happened as its complete
// time, not before the time it became relevant.
TEST_F(ActionContextEndToEnd, AnActionThatRanReportsWhenItStoppedBeingRelevant) {
  const std::string r = root.Path();
  Serve({{67, "folder create \"" + r + "/made67\"", "", "not exists folder \"" + r + "/made67\""}}, {});
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:67) ending action", std::chrono::seconds(120))) << root.LogText();
  ASSERT_TRUE(ReportedAfter(0, 67, ":s=Executed:")) << LastResultLine(Reports(), 67);
  const std::string line = LastResultLine(Reports(), 67);
  const auto field = [&](const std::string& name) -> long long {
    const std::size_t at = line.find(":" + name + "=");
    if (at == std::string::npos) return -1;
    return std::stoll(line.substr(at + name.size() + 2));
  };
  EXPECT_GT(field("pt"), 0) << line;
  EXPECT_GE(field("ct"), field("pt")) << line;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

class ActionContextStopDuringWork : public ActionContextEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// The agent stopped while an action that read its parameter waits: at the next start that action
// ends once, as "client restarted", and neither it nor the actions that ended before runs again;
// what they wrote stays as it was.
TEST_P(ActionContextStopDuringWork, AnActionHeldByAStopEndsOnceAndNothingRunsTwice) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {61, "appendfile {id of action}\r\ncopy __appendfile \"" + r + "/id61\"", "",
       "exists action and id of action = 61 and not exists file \"" + r + "/id61\""},
      {63, "parameter \"p1\"=\"hello\"\r\nappendfile {parameter \"p1\"}\r\ncopy __appendfile \"" + r + "/p63\"", "",
       "not exists file \"" + r + "/p63\""},
      {68, PrefetchDemo() + "\r\nparameter \"p1\"=\"held\"\r\nappendfile {parameter \"p1\"}\r\ncopy __appendfile \"" + r +
               "/p68\"\r\nwait /bin/sh -c \"echo started >> " + r + "/runs68; while [ ! -e " + r +
               "/release68 ]; do sleep 0.1; done\"",
       "", "exists action and id of action = 68"},
  };
  Serve(actions, {68});
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:61) ending action", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(agent.WaitForLog("(action:63) ending action", std::chrono::seconds(120))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(r + "/runs68"); }, std::chrono::seconds(120)))
        << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  // The script's process outlives the agent; it ends now.
  CoreTests::WriteFile(r + "/release68", "");
  const std::size_t seen = Reports().size();
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(agent.WaitForLog("(action:68) ending action (client restarted)", std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(ReportedAfter(seen, 68, ":s=Failed:")) << LastResultLine(Reports(), 68);
    EXPECT_TRUE(ReportedAfter(seen, 61, ":s=Executed:")) << LastResultLine(Reports(), 61);
    EXPECT_TRUE(ReportedAfter(seen, 63, ":s=Executed:")) << LastResultLine(Reports(), 63);
    // A few passes more: nothing is taken again.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0);
  }
  const std::string log = root.LogText();
  for (const int id : {61, 63, 68})
    EXPECT_EQ(CountOf(log, "(action:" + std::to_string(id) + ") ending action"), 1u) << id;
  EXPECT_EQ(ReadFile(r + "/runs68"), "started\n");
  EXPECT_EQ(ReadFile(r + "/id61"), "61\n");
  EXPECT_EQ(ReadFile(r + "/p63"), "hello\n");
  EXPECT_EQ(ReadFile(r + "/p68"), "held\n");
  // A stop ends the wait as a failed command; no line failed for want of the action or its parameter.
  for (const char* failure : {"Relevance substitution failed", "parameter add"})
    EXPECT_EQ(log.find(failure), std::string::npos) << failure;
  if (HasFailure()) Dump();
}

INSTANTIATE_TEST_SUITE_P(Signals, ActionContextStopDuringWork,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// The agent's local encoding, and what a plain concatenation joins in a text the action
// writes to a file under it.
struct LocalEncodingCase {
  const char* name;
  const char* locale;
  const char* appended;
};
void PrintTo(const LocalEncodingCase& c, std::ostream* out) { *out << c.name; }

class ActionConcatenationEndToEnd : public ActionContextEndToEnd,
                                    public ::testing::WithParamInterface<LocalEncodingCase> {};

// A text the action writes to a file joins its values as the local encoding can hold them: a
// value it cannot represent is left out with its delimiter. The same concatenation in the
// action's relevance and in a line it only tests joins every value, as outside an action.
TEST_P(ActionConcatenationEndToEnd, AFileTextJoinsOnlyWhatTheLocalEncodingHolds) {
  const LocalEncodingCase& c = GetParam();
  const std::string r = root.Path();
  const std::string locales = r + "/locales";
  ASSERT_TRUE(BuildLocale(locales, c.locale)) << "localedef made no " << c.locale;
  // The content stays UTF-8 whatever the local encoding is.
  AddDefaultSettings(SettingLine("_TVKClient_QvfEncoding_IANAName", "UTF-8"));
  const std::string joined = "concatenation \"-\" of (\"a\"; \"\xE6\x97\xA5\"; \"b\")";
  const std::vector<ScriptAction> actions = {
      {67, "continue if {" + joined + " = \"a-\xE6\x97\xA5-b\"}\r\nappendfile {" + joined +
               "}\r\nappendfile {concatenation of (\"x\"; \"\xE6\x97\xA5\"; \"y\")}\r\ncopy __appendfile \"" + r + "/joined67\"",
       "", joined + " = \"a-\xE6\x97\xA5-b\" and not exists file \"" + r + "/joined67\""},
  };
  Serve(actions, {});
  AgentOptions options = LocalAgent();
  options.environment = {"LOCPATH=" + locales, std::string("LANG=") + c.locale, "LC_ALL", "LC_CTYPE"};
  AgentProcess agent(root, options);
  ASSERT_TRUE(agent.WaitForLog("(action:67) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/joined67"), c.appended);
  EXPECT_TRUE(ReportedAfter(0, 67, ":s=Executed:")) << LastResultLine(Reports(), 67);
  if (HasFailure()) std::cout << root.LogText() << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ActionConcatenationEndToEnd,
    ::testing::Values(LocalEncodingCase{"EightBit", "fr_FR.ISO-8859-1", "a-b\nxy\n"},
                      LocalEncodingCase{"UTF8", "de_DE.UTF-8", "a-\xE6\x97\xA5-b\nx\xE6\x97\xA5y\n"}),
    [](const ::testing::TestParamInfo<LocalEncodingCase>& info) { return std::string(info.param.name); });

}  // namespace
