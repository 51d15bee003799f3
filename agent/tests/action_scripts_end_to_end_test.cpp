// Actions in the agent's own action-script language, run by the real agent process against the
// fake relay: a table of signed actions, one per command family, gathered in one content file.
#include <gtest/gtest.h>
#include <signal.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

class ActionScriptsEndToEnd : public AgentEndToEndBase {
 protected:
  ActionScriptsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

// One signed action per command family, and a digest nesting two more, in one content file. Each
// runs to its end, leaves its effect, writes its status lines, and its state reaches the relay in
// the action-site results; a failing line and a download whose digest is wrong end their action
// with their failure status, and the others still run.
TEST_F(ActionScriptsEndToEnd, EachCommandFamilyRunsToItsEndAndItsStateReachesTheRelay) {
  const std::string r = root.Path();
  const std::string payload = "the payload\n";
  const std::string payloadSha1 = "2d29732a080b21b62d0ef8ed7d895367132e9e68";
  std::filesystem::create_directories(r + "/moving");
  CoreTests::WriteFile(r + "/moving/a.txt", "moved\n");
  CoreTests::WriteFile(r + "/doomed", "x");
  // An archive of the agent's own entry format, fetched by its digest and unpacked.
  TestPeer::Run("python3 " + std::string(TVK_SOURCE_DIR) + "/agent/formats/tests/data/archive_entries.py write '" + r +
                "/pack.bin' '[[\"inner/\", \"Mon, 21 Dec 2026 10:00:00 +0000\", null], "
                "[\"inner/x.txt\", \"Mon, 21 Dec 2026 10:00:00 +0000\", \"unpacked\\n\"]]'");
  const std::string archive = ReadFile(r + "/pack.bin");
  const std::vector<ScriptAction> actions = {
      // Relevant until it has made its folder: a success becomes "Executed".
      {21, "folder create \"" + r + "/made\"", "", "not exists folder \"" + r + "/made\""},
      {22, "appendfile hello\r\nappendfile world\r\ncopy __appendfile \"" + r + "/appended\""},
      {23, "wait /bin/sh -c \"echo waited > " + r + "/waited\""},
      // The job fetches the file before the action starts; the command finds it collected.
      {24, "folder create \"" + r + "/before\"\r\ndownload " + Base() + "/files/payload.bin\r\ncopy __Download/payload.bin \"" +
               r + "/downloaded\""},
      {25, "prefetch bad.bin sha1:0000000000000000000000000000000000000000 size:12 " + Base() +
               "/files/payload.bin\r\ncopy __Download/bad.bin \"" + r + "/bad\""},
      {26, "wait /bin/sh -c \"exit 7\""},
      {27, "if {false}\r\nfolder create \"" + r + "/wrong\"\r\nelseif {true}\r\nfolder create \"" + r +
               "/right\"\r\nelse\r\nfolder create \"" + r + "/last\"\r\nendif"},
      {28, "continue if {false}\r\nfolder create \"" + r + "/never\""},
      {29, "createfile until END\r\nline one\r\nline twoEND rest\r\ncopy __createfile \"" + r + "/created\""},
      {33, "setting \"Color\"=\"blue\" on \"{now}\" for client"},
      {34, "run /bin/sh -c \"echo ran > " + r + "/ran\""},
      {35, "exit 3\r\nfolder create \"" + r + "/afterexit\""},
      {36, "move \"" + r + "/moving/a.txt\" \"" + r + "/moved.txt\"\r\ndelete \"" + r + "/doomed\"\r\ncopy \"" + r +
               "/missing\" \"" + r + "/copied\"\r\nfolder create \"" + r + "/afterfailure\""},
      {37, "prefetch good.bin sha1:" + payloadSha1 + " size:12 " + Base() + "/files/payload.bin\r\ncopy __Download/good.bin \"" +
               r + "/prefetched\""},
      {38, "pause while {false}\r\nfolder create \"" + r + "/afterpause\""},
      {39, "prefetch pack.bin sha1:" + GatherTests::Sha1Hex(archive) + " size:" + std::to_string(archive.size()) + " " +
               Base() + "/files/pack.bin\r\nextract pack.bin \"" + r + "/unpacked\""},
      // The block's options hold for its "wait" line: the job is waited for within the time-out.
      {40, "override wait\r\ncompletion=job\r\ntimeout_seconds=60\r\ndisposition=terminate\r\nwait /bin/sh -c \"echo "
               "overridden > " + r + "/overridden; exit 4\""},
      // No executor on this platform: the line ends its action, and nothing runs.
      {41, "rundetached /bin/sh -c \"echo detached > " + r + "/detached\"\r\nfolder create \"" + r + "/afterdetached\""},
      // A restart request: the action waits for the computer's restart.
      {42, "action requires restart\r\nfolder create \"" + r + "/beforerestart\""},
      // An option the block does not take ends its action.
      {43, "override run\r\nhidden=true\r\nrun /bin/sh -c \"echo never > " + r + "/hidden\""},
  };
  const std::vector<NestedDigest> digests = {
      {30, {{31, "folder create \"" + r + "/member31\""}, {32, "folder create \"" + r + "/member32\""}}}};
  const std::string content = ScriptActionsFile(deployment, actions, digests);
  const std::string available = "aid=24,index=1,sha1=null,state=Available\naid=25,index=1,sha1=null,state=Available\n"
                                "aid=37,index=1,sha1=null,state=Available\naid=39,index=1,sha1=null,state=Available\n";
  relay.SetScript(StandardRelayScript(deployment, Base(), content,
                                      {PrefixRoute("/DownloadRequest", "", "1\n" + available),
                                       PrefixRoute("/qxmirror/downloads/39/", "", archive),
                                       PrefixRoute("/qxmirror/downloads/", "", payload),
                                       PrefixRoute("/files/payload.bin", "", payload)}));
  AddDefaultSettings(SettingLine("_TVKClient_Download_RetryHashMismatch", "0"));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("Successful Synchronization")) << root.LogText();
  for (const ScriptAction& action : actions)
    EXPECT_TRUE(agent.WaitForLog("(action:" + std::to_string(action.id) + ") ending action", std::chrono::seconds(120)))
        << action.id << "\n" << root.LogText();
  for (const int member : {31, 32})
    EXPECT_TRUE(agent.WaitForLog("(action:" + std::to_string(member) + ") ending", std::chrono::seconds(60)))
        << member << "\n" << root.LogText();

  // The effects.
  namespace fs = std::filesystem;
  EXPECT_EQ(ReadFile(r + "/downloaded"), payload);
  EXPECT_EQ(ReadFile(r + "/prefetched"), payload);
  EXPECT_FALSE(fs::exists(r + "/bad"));
  for (const char* folder : {"/made", "/before", "/right", "/member31", "/member32", "/afterpause", "/beforerestart"})
    EXPECT_TRUE(fs::is_directory(r + folder)) << folder;
  for (const char* absent : {"/wrong", "/last", "/never", "/afterexit", "/afterfailure", "/copied", "/doomed", "/moving/a.txt",
                            "/hidden", "/detached", "/afterdetached"})
    EXPECT_FALSE(fs::exists(r + absent)) << absent;
  EXPECT_EQ(ReadFile(r + "/appended"), "hello\nworld\n");
  // The delimiter's line is cut at the delimiter and ends the file without a line feed.
  EXPECT_EQ(ReadFile(r + "/created"), "line one\nline two");
  EXPECT_EQ(ReadFile(r + "/waited"), "waited\n");
  EXPECT_EQ(ReadFile(r + "/moved.txt"), "moved\n");
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/ran") == "ran\n"; }, std::chrono::seconds(10)));
  EXPECT_EQ(ReadFile(r + "/unpacked/inner/x.txt"), "unpacked\n");
  EXPECT_EQ(ReadFile(r + "/overridden"), "overridden\n");

  // The status lines of the client log.
  const std::string log = root.LogText();
  for (const std::string& line : std::vector<std::string>{
           "Command succeeded (Exit Code=7) wait /bin/sh -c \"exit 7\" (action:26)",
        "Command succeeded (evaluated false) continue if {false} (action:28)",
        "Command succeeded (Using download manager collected file) download " + Base() + "/files/payload.bin (action:24)",
        "(action:25) Download attempt failed due to hash mismatch. Calculated Hash for file 1:" + payloadSha1,
        "(action:25) DownloadJobHashMismatch", "Not paused pause while False (action:38)",
           "Command failed (", "(action:36)",
        "Command succeeded folder create \"" + r + "/member31\" (action:31)",
        "Command succeeded extract pack.bin \"" + r + "/unpacked\" (action:39)",
        "Command succeeded override completion=job (action:40)", "Command succeeded override timeout_seconds=60 (action:40)",
        "Command succeeded (Exit Code=4) override /bin/sh -c \"echo overridden > " + r + "/overridden; exit 4\" (action:40)",
        "Command succeeded action requires restart  (action:42)",
        "Command failed (Override keyword is unknown for this command.) override hidden=true (action:43)"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;

  // The states the relay heard: every action and member has its line; the ones that stayed
  // relevant after their run count as failed, the one whose relevance its run ended as executed.
  std::vector<std::string> reports;
  const auto settled = [&] {
    reports = Reports();
    return LastResultLine(reports, 21).find(":s=Executed:") != std::string::npos &&
           LastResultLine(reports, 26).find(":ec=7:") != std::string::npos &&
           LastResultLine(reports, 32).find(":s=Running:") == std::string::npos &&
           LastResultLine(reports, 43).find(":fac=1:") != std::string::npos;  // the last to run
  };
  EXPECT_TRUE(PollUntil(settled, std::chrono::seconds(90)));
  std::string all;
  for (const std::string& report : reports) all += report + "\n-----\n";
  struct Expected {
    int id;
    std::vector<std::string> parts;
  };
  const std::vector<Expected> expected = {
      {21, {":s=Executed:", ":fac=1:"}},
      {22, {":s=Failed:", ":fac=1:", ":constrained=0:"}},
      {24, {":s=Failed:", ":fac=1:"}},
      {25, {":constrained=1:", ":sysconstraint=36:"}},
      {26, {":ec=7:", ":fac=1:"}},
      {35, {":ec=3:"}},
      {36, {":fac=1:", ":lal=3:"}},
      {31, {":fac=1:"}},
      {32, {":fac=1:"}},
      {40, {":ec=4:", ":fac=1:"}},
      {41, {":fac=1:", ":lal=1:"}},
      {42, {":pr=1:", ":fac=1:"}},
      {43, {":fac=1:", ":lal=2:"}},
  };
  for (const Expected& e : expected) {
    const std::string line = LastResultLine(reports, e.id);
    for (const std::string& part : e.parts) EXPECT_NE(line.find(part), std::string::npos) << e.id << " " << part << "\n" << line;
  }
  for (const int id : {23, 27, 28, 29, 33, 34, 37, 38, 39})
    EXPECT_NE(LastResultLine(reports, id).find(":fac=1:"), std::string::npos) << id << "\n" << all;
  if (HasFailure()) {
    for (int id = 21; id <= 43; ++id) std::cout << LastResultLine(reports, id) << "\n";
    std::cout << root.LogText() << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// A prefetch block's plug-in starts once the items collected before it are prepared: the
// action's "named" folder holds what the agent's cache already had, from the plug-in's first
// run on, and the item is then used as usual. The agent's log tells the plug-in's start and end.
TEST_F(ActionScriptsEndToEnd, APrefetchPlugInFindsTheCollectedItemsPlaced) {
  const std::string r = root.Path();
  const std::string payload = "the payload\n";
  const std::string sha1 = GatherTests::Sha1Hex(payload);
  CoreTests::WriteFile(root.StorageFolder() + "/__Cache/Downloads/" + sha1, payload);
  const std::string list = "find '" + root.StorageFolder() + "/__Download' -path '*/53/named/*' >> '" + r +
                           "/seen'; echo run >> '" + r + "/seen'";
  const std::vector<ScriptAction> actions = {
      {53, "begin prefetch block\r\nadd prefetch item name=good.bin sha1=" + sha1 + " size=12 url=" + Base() +
               "/files/payload.bin\r\nexecute prefetch plug-in /bin/sh -c \"" + list +
               "\"\r\nend prefetch block\r\ncopy __Download/good.bin \"" + r + "/prefetched\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions),
                                      {PrefixRoute("/DownloadRequest", "", "1\naid=53,index=1,sha1=null,state=Available\n"),
                                       PrefixRoute("/qxmirror/downloads/", "", payload),
                                       PrefixRoute("/files/payload.bin", "", payload)}));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:53) ending action", std::chrono::seconds(120))) << root.LogText();
  const std::string seen = ReadFile(r + "/seen");
  const std::string firstRun = seen.substr(0, seen.find("run\n"));
  EXPECT_NE(firstRun.find("/53/named/good.bin\n"), std::string::npos) << seen << root.LogText();
  EXPECT_EQ(ReadFile(r + "/prefetched"), payload) << root.LogText();
  // The plug-in's lines are the agent's own, naming the action themselves.
  const std::string log = root.LogText();
  const std::size_t start = log.find("\n   Starting PrefetchPlugIn 'execute prefetch plug-in' /bin/sh -c ");
  ASSERT_NE(start, std::string::npos) << log;
  const std::string line = log.substr(start + 1, log.find('\n', start + 1) - start - 1);
  EXPECT_TRUE(line.ends_with("\" (action 53)")) << line;
  EXPECT_NE(log.find("\n   execute prefetch plug-in command completed.  It took "), std::string::npos) << log;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// A prefetch block without a plug-in whose item only the agent's cache holds: the cached copy
// is placed under the item's name, so the action finds it without any transfer, and after a
// kill -9 the action is not run again while the cache keeps its copy.
TEST_F(ActionScriptsEndToEnd, APrefetchBlockItemTheCacheHoldsReachesTheAction) {
  const std::string r = root.Path();
  const std::string payload = "the payload\n";
  const std::string sha1 = GatherTests::Sha1Hex(payload);
  const std::string cached = root.StorageFolder() + "/__Cache/Downloads/" + sha1;
  CoreTests::WriteFile(cached, payload);
  const std::vector<ScriptAction> actions = {
      {54, "begin prefetch block\r\nadd prefetch item name=good.bin sha1=" + sha1 + " size=12 url=" + Base() +
               "/files/nowhere.bin\r\nend prefetch block\r\ncopy __Download/good.bin \"" + r +
               "/prefetched\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""}};
  // The relay serves no file: only the cache can satisfy the item.
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions),
                                      {PrefixRoute("/DownloadRequest", "", "1\naid=54,index=1,sha1=null,state=Available\n")}));
  const auto syncs = [&] {
    const std::string log = root.LogText();
    std::size_t count = 0;
    for (std::size_t at = log.find("Successful Synchronization"); at != std::string::npos;
         at = log.find("Successful Synchronization", at + 1))
      ++count;
    return count;
  };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:54) ending action", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(r + "/prefetched"), payload) << root.LogText();
    EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(10))) << root.LogText();
    EXPECT_EQ(root.LogText().find("Command failed"), std::string::npos) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
  }
  const std::size_t before = syncs();
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(PollUntil([&] { return syncs() > before; }, std::chrono::seconds(60))) << root.LogText();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_EQ(ReadFile(r + "/runs"), "run\n") << root.LogText();
  EXPECT_EQ(ReadFile(cached), payload) << "the cache keeps its copy";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// Action 55 fetches a file by its digest; after a stop, action 56 names the same content under
// another name in a prefetch block without a plug-in. The agent's cache serves it: the file lies
// under 56's name when its lines run, and the relay is asked for the content only once.
class ActionScriptsCacheStop : public ActionScriptsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

TEST_P(ActionScriptsCacheStop, AnotherActionsDownloadReachesAPrefetchBlockThroughTheCache) {
  const std::string r = root.Path();
  const std::string payload = "the payload\n";
  const std::string sha1 = GatherTests::Sha1Hex(payload);
  const std::vector<ScriptAction> actions = {
      {55, "prefetch first.bin sha1:" + sha1 + " size:12 " + Base() +
               "/files/payload.bin\r\ncopy __Download/first.bin \"" + r +
               "/fromA\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runsA'\"",
       "", "not exists file \"" + r + "/fromA\""},
      {56, "begin prefetch block\r\nadd prefetch item name=second.bin sha1=" + sha1 + " size=12 url=" + Base() +
               "/files/payload.bin\r\nend prefetch block\r\ncopy __Download/second.bin \"" + r +
               "/fromB\"\r\nwait /bin/sh -c \"cat '{download path \"second.bin\"}' >> '" + r + "/runsB'\"",
       "", "exists file \"" + r + "/go\" and not exists file \"" + r + "/fromB\""}};
  relay.SetScript(StandardRelayScript(
      deployment, Base(), ScriptActionsFile(deployment, actions),
      {PrefixRoute("/DownloadRequest", "",
                   "1\naid=55,index=1,sha1=null,state=Available\naid=56,index=1,sha1=null,state=Available\n"),
       PrefixRoute("/qxmirror/downloads/", "", payload), PrefixRoute("/files/payload.bin", "", payload)}));
  const auto fetches = [&] {
    std::size_t count = 0;
    for (const std::string& path : RequestedPaths())
      if (path.find("/qxmirror/downloads/") != std::string::npos ||
          path.find("/files/payload.bin") != std::string::npos)
        ++count;
    return count;
  };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:55) ending action", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(r + "/fromA"), payload) << root.LogText();
    EXPECT_EQ(fetches(), 1u) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait();
  }
  CoreTests::WriteFile(r + "/go", "");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:56) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/fromB"), payload) << root.LogText();
  // The relevance of the named file finds it too, in that one run of 56.
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runsB") == payload; }, std::chrono::seconds(10))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/runsA"), "run\n") << "55 ran once";
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Command failed"), std::string::npos) << log;
  EXPECT_EQ(fetches(), 1u) << "the content was fetched again\n" << log;
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, ActionScriptsCacheStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// Each "download now" tells the event log how it ended, with the transfer's status and the URL.
TEST_F(ActionScriptsEndToEnd, DownloadNowWritesItsOutcomeToTheEventLog) {
  const std::string good = Base() + "/files/payload.bin", missing = Base() + "/files/missing.bin";
  const std::vector<ScriptAction> actions = {{51, "download now as got.bin " + good},
                                             {52, "download now as none.bin " + missing}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions),
                                      {PrefixRoute("/files/payload.bin", "", "the payload\n")}));
  AgentProcess agent(root, LocalAgent());
  for (const ScriptAction& action : actions)
    ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(action.id) + ") ending action", std::chrono::seconds(60)))
        << action.id << "\n" << root.LogText();
  const std::string log = root.LogText();
  EXPECT_NE(log.find("Command failed (Can't download file '"), std::string::npos) << log;

  const std::string events = ReadFile(EventLog());
  // A status text may hold line breaks; the message ends with a blank and its line break, after the URL.
  const auto lineWith = [&](const std::string& kind, const std::string& url) {
    for (std::size_t at = events.find(kind); at != std::string::npos; at = events.find(kind, at + 1)) {
      const std::string message = events.substr(at, events.find(" \n", at) - at);
      if (message.size() > url.size() && message.compare(message.size() - url.size() - 1, std::string::npos, " " + url) == 0)
        return message;
    }
    return std::string();
  };
  EXPECT_NE(lineWith("Download success: ", good), "") << events;
  EXPECT_NE(lineWith("Download error: ", missing), "") << events;
  EXPECT_EQ(lineWith("Download error: ", good), "") << events;

  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

// The agent's children that ended while an action ran, no handler heard of: a "run" that is
// never waited for is collected when its action ends, and stays no zombie.
TEST_F(ActionScriptsEndToEnd, AChildThatEndedWhileItsActionRanStaysNoZombie) {
  const std::string r = root.Path();
  const std::vector<ScriptAction> actions = {
      {54, "run /bin/sh -c \"echo ran > " + r + "/ran\"\r\nwait /bin/sh -c \"sleep 1\""}};
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions)));
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:54) ending action", std::chrono::seconds(60))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/ran"), "ran\n");
  const auto zombies = [&] {
    std::vector<pid_t> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      if (!std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0]))) continue;
      const std::string stat = ReadFile(entry.path().string() + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos || close + 4 > stat.size()) continue;
      char state = 0;
      int parent = 0;
      if (std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &parent) == 2 && parent == agent.Pid() && state == 'Z')
        found.push_back(std::stoi(entry.path().filename().string()));
    }
    return found;
  };
  EXPECT_TRUE(PollUntil([&] { return zombies().empty(); }, std::chrono::seconds(15))) << zombies().size();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

}  // namespace
