// Actions that name their files in each of the script's ways, run by the real agent process
// against the fake relay: an action starts only once its files are fetched and placed under
// their names, whether it fetches alone, beside another action's job, or behind a slow transfer;
// a file marked "utility" is cached apart and serves a later action.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <iostream>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;

// A file the relay serves for an action.
struct Served {
  std::string name;
  std::string content;
  std::string Sha1() const { return GatherTests::Sha1Hex(content); }
  std::string Size() const { return std::to_string(content.size()); }
};

// How a script names its one download, the file then lying in __Download under `file.name`.
struct Way {
  const char* name;
  std::string (*lines)(const Served& file, const std::string& url);
};

std::string Block(const std::string& item) { return "begin prefetch block\r\n" + item + "\r\nend prefetch block"; }

const Way kWays[] = {
    {"Prefetch",
     [](const Served& f, const std::string& url) {
       return "prefetch " + f.name + " sha1:" + f.Sha1() + " size:" + f.Size() + " " + url;
     }},
    {"WrittenOutItem",
     [](const Served& f, const std::string& url) {
       return Block("add prefetch item name=" + f.name + " sha1=" + f.Sha1() + " size=" + f.Size() + " url=" + url);
     }},
    {"SubstitutedItem",
     [](const Served& f, const std::string& url) {
       return Block("add prefetch item {\"name=" + f.name + " sha1=" + f.Sha1() + " size=" + f.Size() + " url=" + url +
                    "\"}");
     }},
    {"ConcatenatedItem",
     [](const Served& f, const std::string& url) {
       return Block("add prefetch item {\"name=" + f.name + " sha1=\" & \"" + f.Sha1() + "\" & \" size=" + f.Size() +
                    " url=" + url + "\"}");
     }},
    {"Download", [](const Served&, const std::string& url) { return "download " + url; }},
    {"DownloadAs", [](const Served& f, const std::string& url) { return "download as " + f.name + " " + url; }},
};

void PrintTo(const Way& w, std::ostream* out) { *out << w.name; }

enum class Company { Alone, BesideAnother, BehindSlowTransfer };

const char* CompanyName(Company c) {
  switch (c) {
    case Company::Alone:
      return "Alone";
    case Company::BesideAnother:
      return "BesideAnother";
    case Company::BehindSlowTransfer:
      return "BehindSlowTransfer";
  }
  return "";
}

void PrintTo(Company c, std::ostream* out) { *out << CompanyName(c); }

// The relay's routes for an action's one file: asked by the action's id and ordinal, by its
// digest, or at its URL; `extra` JSON members (", " led) join each.
std::vector<std::string> FileRoutes(int id, const Served& file, const std::string& extra = "") {
  std::vector<std::string> routes;
  for (const std::string& prefix : {"/qxmirror/downloads/" + std::to_string(id) + "/",
                                    "/qxmirror/downloads/sha1/" + file.Sha1(), "/files/" + file.name}) {
    std::string route = PrefixRoute(prefix, "", file.content);
    route.insert(route.size() - 1, extra);
    routes.push_back(route);
  }
  return routes;
}

// The relay holds every one of these files, by ordinal and by digest.
std::string AvailableLines(const std::vector<std::pair<int, Served>>& files) {
  std::string lines = "1\n";
  for (const auto& [id, file] : files)
    lines += "aid=" + std::to_string(id) + ",index=1,sha1=null,state=Available\naid=null,index=null,sha1=" +
             file.Sha1() + ",state=Available\n";
  return lines;
}

std::size_t PathsStartingWith(const std::vector<std::string>& paths, const std::string& start) {
  std::size_t count = 0;
  for (const std::string& path : paths) count += path.rfind(start, 0) == 0 ? 1 : 0;
  return count;
}

class PrefetchDownloadsEndToEnd : public AgentEndToEndBase {
 protected:
  PrefetchDownloadsEndToEnd() : AgentEndToEndBase(CurrentRelayOptions()) {}
};

class DownloadWays : public PrefetchDownloadsEndToEnd,
                     public ::testing::WithParamInterface<std::tuple<Way, Company>> {};

// Each way of naming a file holds the action back until the file is fetched and placed: the
// file the action copies is the relay's, alone, beside a second action's download, and behind
// a transfer of its own that takes seconds.
TEST_P(DownloadWays, TheActionCopiesTheRelaysFile) {
  const auto& [way, company] = GetParam();
  const std::string r = root.Path();
  const int id = 101, other = 102;
  // A slow transfer paces some 50 kB at 10 kB a second.
  const std::string body = company == Company::BehindSlowTransfer ? std::string(50000, 'u') + "\n" : "";
  const Served file{"u.txt", "the file of " + std::string(way.name) + "\n" + body};
  const Served second{"other.txt", "the other action's file\n"};
  std::vector<ScriptAction> actions = {
      {id, way.lines(file, Base() + "/files/" + file.name) + "\r\ncopy __Download/" + file.name + " \"" + r +
               "/copied\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""}};
  std::vector<std::string> routes =
      FileRoutes(id, file, company == Company::BehindSlowTransfer ? ", \"bytesPerSecond\": 10000" : "");
  std::vector<std::pair<int, Served>> available = {{id, file}};
  if (company == Company::BesideAnother) {
    actions.push_back({other, "prefetch " + second.name + " sha1:" + second.Sha1() + " size:" + second.Size() + " " +
                                  Base() + "/files/" + second.name + "\r\ncopy __Download/" + second.name + " \"" + r +
                                  "/copiedOther\""});
    for (const std::string& route : FileRoutes(other, second)) routes.push_back(route);
    available.push_back({other, second});
  }
  routes.insert(routes.begin(), PrefixRoute("/DownloadRequest", "", AvailableLines(available)));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));

  AgentProcess agent(root, LocalAgent());
  for (const ScriptAction& action : actions)
    EXPECT_TRUE(agent.WaitForLog("(action:" + std::to_string(action.id) + ") ending action", std::chrono::seconds(180)))
        << action.id << "\n" << root.LogText();
  EXPECT_EQ(ReadFile(r + "/copied"), file.content);
  if (company == Company::BesideAnother) {
    EXPECT_EQ(ReadFile(r + "/copiedOther"), second.content);
  }
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(30)));
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("Command failed"), std::string::npos);
  if (HasFailure()) {
    std::cout << log << "\n";
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DownloadWays,
    ::testing::Combine(::testing::ValuesIn(kWays), ::testing::Values(Company::Alone, Company::BesideAnother,
                                                                     Company::BehindSlowTransfer)),
    [](const ::testing::TestParamInfo<std::tuple<Way, Company>>& info) {
      return std::string(std::get<0>(info.param).name) + "_" + CompanyName(std::get<1>(info.param));
    });

// A block whose only item lies in a branch not taken fetches nothing and runs at once; a block
// whose item is an empty substitution ends its action with the substitution's error.
TEST_F(PrefetchDownloadsEndToEnd, ABlockWithoutItemsRunsAndAnEmptySubstitutionFails) {
  const std::string r = root.Path();
  const Served file{"u.txt", "never fetched\n"};
  const std::vector<ScriptAction> actions = {
      {111, "begin prefetch block\r\nif {false}\r\nadd prefetch item {\"name=u.txt sha1=" + file.Sha1() +
                " size=" + file.Size() + " url=" + Base() + "/files/u.txt\"}\r\nendif\r\nend prefetch block\r\n"
                "folder create \"" + r + "/ran111\""},
      {112, "begin prefetch block\r\nadd prefetch item {}\r\nend prefetch block\r\nfolder create \"" + r +
                "/ran112\""}};
  std::vector<std::string> routes = FileRoutes(111, file);
  routes.insert(routes.begin(), PrefixRoute("/DownloadRequest", "", AvailableLines({{111, file}})));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  AgentProcess agent(root, LocalAgent());
  EXPECT_TRUE(agent.WaitForLog("(action:111) ending action", std::chrono::seconds(120))) << root.LogText();
  EXPECT_TRUE(std::filesystem::is_directory(r + "/ran111"));
  EXPECT_TRUE(agent.WaitForLog("Relevance substitution error.", std::chrono::seconds(120))) << root.LogText();
  EXPECT_TRUE(agent.WaitForLog("(action:112) ending action", std::chrono::seconds(60))) << root.LogText();
  EXPECT_FALSE(std::filesystem::exists(r + "/ran112"));
  const std::string log = root.LogText();
  EXPECT_EQ(log.find("(action:111) Submitting download request"), std::string::npos) << log;
  EXPECT_EQ(PathsStartingWith(RequestedPaths(), "/qxmirror/downloads/"), 0u);
  EXPECT_EQ(PathsStartingWith(RequestedPaths(), "/files/u.txt"), 0u);
  if (HasFailure()) std::cout << log << "\n";
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

class PrefetchDownloadsStop : public PrefetchDownloadsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// An agent stopped while an action waits for the file a substituted item names starts again on
// what it had: the action still waits for the file, then runs once, with the relay's file.
TEST_P(PrefetchDownloadsStop, AnActionWaitingForASubstitutedItemRunsOnceWithItsFile) {
  const std::string r = root.Path();
  const Served file{"u.txt", "held by the relay\n"};
  const std::vector<ScriptAction> actions = {
      {121, kWays[2].lines(file, Base() + "/files/u.txt") + "\r\ncopy __Download/u.txt \"" + r +
                "/copied\"\r\nwait /bin/sh -c \"echo run >> '" + r + "/runs'\""}};
  // The relay holds its answers until the test releases them.
  std::vector<std::string> routes = FileRoutes(121, file, ", \"holdUntil\": \"" + r + "/release\"");
  routes.insert(routes.begin(), PrefixRoute("/DownloadRequest", "", AvailableLines({{121, file}})));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  const auto fetches = [&] {
    const std::vector<std::string> paths = RequestedPaths();
    return PathsStartingWith(paths, "/qxmirror/downloads/") + PathsStartingWith(paths, "/files/u.txt");
  };
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(PollUntil([&] { return fetches() != 0; }, std::chrono::seconds(120))) << root.LogText();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(root.LogText().find("(action:121) starting action"), std::string::npos) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(120));
  }
  EXPECT_FALSE(std::filesystem::exists(r + "/runs"));
  CoreTests::WriteFile(r + "/release", "");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:121) ending action", std::chrono::seconds(180))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/copied"), file.content) << root.LogText();
  EXPECT_TRUE(PollUntil([&] { return ReadFile(r + "/runs") == "run\n"; }, std::chrono::seconds(30)));
  std::this_thread::sleep_for(std::chrono::seconds(5));
  EXPECT_EQ(ReadFile(r + "/runs"), "run\n") << "the action ran once";
  EXPECT_EQ(CountOf(root.LogText(), "(action:121) starting action"), 1u) << root.LogText();
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, PrefetchDownloadsStop,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

class UtilityCacheAcrossLives : public PrefetchDownloadsEndToEnd, public ::testing::WithParamInterface<StopCase> {};

// A file the script marks "utility" is kept in the utilities cache, apart from the other
// downloads. After a stop (SIGTERM or kill -9) a later action naming the same digest under
// another name is served from there: the relay is asked for the bytes once in all.
TEST_P(UtilityCacheAcrossLives, AUtilityIsCachedApartAndServesALaterActionNamingItsHash) {
  const std::string r = root.Path();
  const Served tool{"tool.bin", "the utility's bytes\n"};
  const Served again{"again.bin", tool.content};
  const std::vector<ScriptAction> actions = {
      {131, kWays[0].lines(tool, Base() + "/files/" + tool.name) + "\r\nutility __Download/" + tool.name +
                "\r\ncopy __Download/" + tool.name + " \"" + r + "/first\""},
      {132, kWays[0].lines(again, Base() + "/files/" + again.name) + "\r\ncopy __Download/" + again.name + " \"" + r +
                "/second\"", "", "exists file \"" + r + "/go132\""}};
  std::vector<std::string> routes = FileRoutes(131, tool);
  for (const std::string& route : FileRoutes(132, again)) routes.push_back(route);
  routes.insert(routes.begin(), PrefixRoute("/DownloadRequest", "", AvailableLines({{131, tool}, {132, again}})));
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  const auto fetches = [&] {
    const std::vector<std::string> paths = RequestedPaths();
    return PathsStartingWith(paths, "/qxmirror/downloads/") + PathsStartingWith(paths, "/files/" + tool.name) +
           PathsStartingWith(paths, "/files/" + again.name);
  };
  const std::string cache = root.StorageFolder() + "/__Cache";
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("(action:131) ending action", std::chrono::seconds(180))) << root.LogText();
    EXPECT_EQ(ReadFile(r + "/first"), tool.content);
    EXPECT_EQ(ReadFile(cache + "/Utilities/" + tool.Sha1()), tool.content);
    EXPECT_FALSE(std::filesystem::exists(cache + "/Downloads/" + tool.Sha1())) << "kept apart, not twice";
    EXPECT_EQ(fetches(), 1u);
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(120));
  }
  CoreTests::WriteFile(r + "/go132", "");
  AgentProcess agent(root, LocalAgent());
  ASSERT_TRUE(agent.WaitForLog("(action:132) ending action", std::chrono::seconds(180))) << root.LogText();
  EXPECT_EQ(ReadFile(r + "/second"), tool.content);
  EXPECT_EQ(fetches(), 1u) << "the second action's file came from the utilities cache";
  EXPECT_EQ(ReadFile(cache + "/Utilities/" + tool.Sha1()), tool.content);
  EXPECT_EQ(CountOf(root.LogText(), "(action:131) ending action"), 1u) << root.LogText();
  EXPECT_EQ(root.LogText().find("Command failed"), std::string::npos) << root.LogText();
  if (HasFailure()) {
    for (const std::string& path : RequestedPaths()) std::cout << path << "\n";
  }
  agent.Signal(SIGTERM);
  EXPECT_EQ(agent.Wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Stops, UtilityCacheAcrossLives,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
