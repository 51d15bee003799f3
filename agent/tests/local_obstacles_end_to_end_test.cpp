// A stored thing that cannot be used, at the start or while the agent runs, never ends, stalls,
// floods or resets it, and a site whose content file went missing keeps what its actions did.
// Each row shares one shape, across a life ended by SIGTERM and one ended by kill -9: a clean
// life runs an action; the obstacle is laid before the next start or while that life runs; that
// life must go on, say at most one line of the path, post at its pace and end within 5 s of
// SIGTERM; the obstacle taken away, the life after registers as the same computer and runs a new
// action, and no action ran twice. A pinned __Local is the one row whose life cannot go on (the
// action site can be neither loaded nor made anew there): its start stops with reason 24 and the
// one line, and the clean life before it is the one ended by the row's signal. The probe actions stay
// relevant after their run: only their stored state keeps them from running again.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/immutable_file.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
namespace fs = std::filesystem;

enum class Obstacle {
  FolderAtStagingName,       // a folder at <site>/__Local/Get/<content file> before a gather
  SiteFolderPinned,          // the action site's folder immutable before a gather
  FolderAtNextResult,        // a folder at <site>/__<id>.qid of the action about to run
  DataFolderMovedAway,       // the data folder moved away while it runs, then the stop
  ImmutableCache,            // the downloads cache immutable while an action downloads, then the stop
  CarriageReturnSettings,    // the settings file's lines ended by a lone CR
  PinnedDayLog,              // the day's log immutable before the start
  PinnedLocal,               // the action site's __Local immutable before the start
  RemovedContentFile,        // one content file of the site removed, its row and file list intact
  Hangup,                    // SIGHUP, as log-rotation scripts send it
};

struct ObstacleCase {
  const char* name;
  Obstacle obstacle;
  int signal;
};
void PrintTo(const ObstacleCase& c, std::ostream* out) { *out << c.name; }

constexpr char kDownloaded[] = "the downloaded file\n";

class LocalObstacles : public InNetworkNamespace,
                       public AgentEndToEndBase,
                       public ::testing::WithParamInterface<ObstacleCase> {
 public:
  LocalObstacles() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ASSERT_FALSE(runs.Path().empty());
    AgentEndToEndBase::SetUp();
  }
  void TearDown() override {
    pins.clear();
    AgentEndToEndBase::TearDown();
  }

  std::string Site() const { return ActionSiteFolder(); }
  std::string DataFolder() const { return root.StorageFolder() + "/__TVKData"; }
  std::string Moved() const { return root.Path() + "/data-moved-away"; }
  // Probes 61-63 run when <root>/go<id> is there, 64 comes with the site's second version and
  // is relevant at once, 66 downloads a file and copies it out of the download area.
  std::string Content(int version) const {
    const std::string r = root.Path();
    std::vector<ScriptAction> actions;
    for (const int id : {61, 62, 63})
      actions.push_back(StateGuardedAction(runs.Path(), id, "exists file \"" + r + "/go" + std::to_string(id) + "\""));
    ScriptAction download = StateGuardedAction(runs.Path(), 66, "exists file \"" + r + "/go66\"");
    download.script = "prefetch u.txt sha1:" + GatherTests::Sha1Hex(kDownloaded) + " size:" +
                      std::to_string(std::string(kDownloaded).size()) + " " + Base() + "/files/u.txt\r\ncopy __Download/u.txt \"" +
                      runs.Path() + "/copied\"\r\n" + download.script;
    actions.push_back(download);
    if (version > 1) actions.push_back(StateGuardedAction(runs.Path(), 64, "true"));
    return ScriptActionsFile(deployment, actions);
  }
  void Serve(int version) {
    const std::string sha1 = GatherTests::Sha1Hex(kDownloaded);
    const std::string content = Content(version);
    relay.SetScript(StandardRelayScript(
        deployment, Base(), content,
        {PrefixRoute("/cgi-bin/gather.exe/vuzazuvede", "",
                     deployment.Sign(VersionedFileList(Base(), version, {{"actions.qvf", content}}))),
         PrefixRoute("/DownloadRequest", "",
                     "1\naid=66,index=1,sha1=null,state=Available\naid=null,index=null,sha1=" + sha1 + ",state=Available\n"),
         PrefixRoute("/qxmirror/downloads/66/", "", kDownloaded), PrefixRoute("/qxmirror/downloads/sha1/" + sha1, "", kDownloaded),
         PrefixRoute("/files/u.txt", "", kDownloaded)}));
  }
  void GatherNow() { SendDatagram(Tvk10(++commandId, 2, 5)); }

  std::size_t Requests(const std::string& part, std::size_t from = 0) const {
    const std::vector<std::string> paths = RequestedPaths();
    std::size_t count = 0;
    for (std::size_t i = from; i < paths.size(); ++i) count += paths[i].find(part) != std::string::npos ? 1 : 0;
    return count;
  }
  // The client log since `before`, the data folder's moved copy included.
  std::string Since(const std::string& before) const {
    std::string text = root.LogText();
    if (text.size() >= before.size() && text.compare(0, before.size(), before) == 0) text = text.substr(before.size());
    std::error_code ignored;
    for (auto at = fs::directory_iterator(Moved() + "/__Global/Logs", ignored); at != fs::directory_iterator();
         at.increment(ignored))
      text += ReadFile(at->path().string());
    return text;
  }
  static std::string Tail(const std::string& text) { return LogTail(text); }
  static std::vector<std::string> Naming(const std::string& text, const std::string& path) {
    return LinesNaming(text, path);
  }
  // The lines that name `path` (or, ending in "/", a name in that folder), less the line every
  // gather says of what it fetched.
  static std::vector<std::string> Told(const std::string& text, const std::string& path) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
      std::size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line.find("Downloaded '") != std::string::npos) continue;
      if (path.back() == '/' ? line.find(path) != std::string::npos : !LinesNaming(line, path).empty())
        lines.push_back(line);
    }
    return lines;
  }
  static std::string Joined(const std::vector<std::string>& lines) { return JoinedLines(lines); }
  // The probe `id` let run; false when it did not within the time.
  bool Ran(int id, std::chrono::seconds within = std::chrono::seconds(120)) {
    WriteFile(root.Path() + "/go" + std::to_string(id), "go\n");
    return PollUntil([&] { return RunsOf(runs.Path(), id) > 0; }, within);
  }
  static bool Alive(AgentProcess& agent) { return agent.Wait(std::chrono::milliseconds(0)) == -1; }
  void Pin(const std::string& path) {
    auto pin = std::make_unique<TestPeer::ImmutableFile>(path);
    ASSERT_TRUE(pin->Made()) << "chattr +i is refused on " << path;
    pins.push_back(std::move(pin));
  }
  std::string DayLog() const {
    std::string last;
    std::error_code ignored;
    for (auto at = fs::directory_iterator(root.LogsFolder(), ignored); at != fs::directory_iterator(); at.increment(ignored))
      if (fs::is_regular_file(at->symlink_status()) && at->path().string() > last) last = at->path().string();
    return last;
  }

  // What the row lays before the damaged life starts.
  void Before(Obstacle obstacle) {
    switch (obstacle) {
      case Obstacle::CarriageReturnSettings: {
        std::string text = ReadFile(SettingsFilePath(root));
        std::replace(text.begin(), text.end(), '\n', '\r');
        WriteFile(SettingsFilePath(root), text);
        return;
      }
      case Obstacle::PinnedDayLog:
        ASSERT_FALSE(DayLog().empty());
        pinnedLog = DayLog();
        Pin(pinnedLog);
        return;
      case Obstacle::PinnedLocal:
        Pin(Site() + "/__Local");
        return;
      case Obstacle::RemovedContentFile:
        fs::remove(Site() + "/actions.qvf");
        return;
      default:
        return;
    }
  }
  // What the row does and asserts while the damaged life runs, before its stop.
  void During(Obstacle obstacle, AgentProcess& agent, const std::string& before) {
    const auto gatherUntil64 = [&] {
      return PollUntil([&] {
        if (RunsOf(runs.Path(), 64) > 0) return true;
        if (++polls % 1500 == 0) GatherNow();
        return false;
      }, std::chrono::seconds(150));
    };
    switch (obstacle) {
      case Obstacle::FolderAtStagingName: {
        const std::string staged = Site() + "/__Local/Get/actions.qvf";
        fs::create_directories(staged);
        WriteFile(staged + "/inside", "in the way\n");
        Serve(2);
        GatherNow();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ASSERT_TRUE(Alive(agent)) << "the gather ended the agent\n" << Tail(Since(before));
        EXPECT_TRUE(gatherUntil64()) << "the new version's action never ran\n" << Tail(Since(before));
        const std::string life = Since(before);
        EXPECT_EQ(Told(life, staged).size(), 1u) << "lines that name " << staged << ":\n" << Joined(Told(life, staged));
        break;
      }
      case Obstacle::SiteFolderPinned: {
        Pin(Site());
        Serve(2);
        GatherNow();
        std::this_thread::sleep_for(std::chrono::seconds(10));
        ASSERT_TRUE(Alive(agent)) << "the gather ended the agent\n" << Tail(Since(before));
        EXPECT_TRUE(fs::is_regular_file(Site() + "/actions.qvf")) << "the site was deleted";
        pins.clear();
        EXPECT_TRUE(gatherUntil64()) << "the new version's action never ran\n" << Tail(Since(before));
        const std::string life = Since(before);
        // The folder, or each name in it that took no write, told once.
        std::map<std::string, std::vector<std::string>> told;
        for (const std::string& line : Naming(life, Site())) told[Site()].push_back(line);
        for (const std::string& line : Told(life, Site() + "/")) {
          const std::size_t at = line.find(" cannot be written (");
          if (at != std::string::npos) told[line.substr(line.find(Site()), at - line.find(Site()))].push_back(line);
        }
        EXPECT_FALSE(told.empty()) << "no line names " << Site() << " or a name in it\n" << Tail(life);
        for (const auto& [path, lines] : told) EXPECT_EQ(lines.size(), 1u) << "lines that name " << path << ":\n" << Joined(lines);
        break;
      }
      case Obstacle::FolderAtNextResult: {
        // In place of what it holds of the action's state before the run.
        const std::string result = Site() + "/__" + std::to_string(62u | 0x80000000u) + ".qid";
        fs::remove(result);
        fs::create_directories(result);
        WriteFile(result + "/inside", "in the way\n");
        ASSERT_TRUE(Ran(62)) << Tail(Since(before));
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const std::size_t posted = CountOf(Since(before), "Report posted successfully");
        std::this_thread::sleep_for(kPaceWindow);
        const std::string life = Since(before);
        EXPECT_LE(CountOf(life, "Report posted successfully"), posted + 1)
            << "reports posted over " << kPaceWindow.count() << " s with nothing new to say\n" << Tail(life);
        EXPECT_EQ(Naming(life, result).size(), 1u) << "lines that name " << result << ":\n" << Joined(Naming(life, result));
        break;
      }
      case Obstacle::DataFolderMovedAway:
        ASSERT_TRUE(Ran(62)) << Tail(Since(before));
        fs::rename(DataFolder(), Moved());
        std::this_thread::sleep_for(std::chrono::seconds(5));
        break;
      case Obstacle::ImmutableCache:
        Pin(root.StorageFolder() + "/__Cache/Downloads");
        EXPECT_TRUE(Ran(66, std::chrono::seconds(90))) << "the action whose download the cache refused did not run\n"
                                                      << Tail(Since(before));
        EXPECT_EQ(ReadFile(runs.Path() + "/copied"), kDownloaded);
        break;
      case Obstacle::Hangup:
        agent.Signal(SIGHUP);
        std::this_thread::sleep_for(std::chrono::seconds(3));
        ASSERT_TRUE(Alive(agent)) << "SIGHUP ended the agent: " << agent.StandardError() << "\n" << Tail(Since(before));
        EXPECT_TRUE(Ran(62)) << Tail(Since(before));
        break;
      case Obstacle::RemovedContentFile: {
        EXPECT_TRUE(PollUntil([&] { return fs::is_regular_file(Site() + "/actions.qvf"); }, std::chrono::seconds(90)))
            << "the missing content file was not fetched again\n" << Tail(Since(before));
        EXPECT_TRUE(Ran(62)) << Tail(Since(before));
        const std::string life = Since(before);
        EXPECT_EQ(life.find("CRC mismatch"), std::string::npos) << "the site was rebuilt\n" << Tail(life);
        break;
      }
      case Obstacle::PinnedLocal:
        break;
      case Obstacle::CarriageReturnSettings:
      case Obstacle::PinnedDayLog:
        EXPECT_TRUE(Ran(62)) << "no action ran in the life\n" << agent.StandardError() << Tail(Since(before));
        break;
    }
  }
  // What the row asserts of the whole damaged life.
  void After(Obstacle obstacle, const std::string& life, const std::string& errors) {
    EXPECT_EQ(life.find("Site data corrupted"), std::string::npos) << Tail(life);
    EXPECT_EQ(life.find("Client shutdown (No action site)"), std::string::npos) << Tail(life);
    EXPECT_EQ(errors.find("Minimum system requirements not met"), std::string::npos) << errors;
    EXPECT_EQ(life.find("Minimum system requirements not met"), std::string::npos) << Tail(life);
    switch (obstacle) {
      case Obstacle::DataFolderMovedAway:
        EXPECT_GE(Naming(errors, DataFolder()).size(), 1u) << "standard error names not the data folder:\n" << errors;
        EXPECT_LE(Naming(errors, DataFolder()).size(), 1u) << errors;
        break;
      case Obstacle::PinnedDayLog:
        EXPECT_EQ(Naming(errors, pinnedLog).size(), 1u) << "standard error names not the day's log once:\n" << errors;
        break;
      case Obstacle::PinnedLocal: {
        // One line names the folder and says the agent stops, where the operator reads it.
        const std::string local = Site() + "/__Local";
        const std::string line = PinnedActionSiteFolderLine(local);
        EXPECT_EQ(Naming(errors, local).size(), 1u) << "standard error names not __Local once:\n" << errors;
        EXPECT_EQ(CountOf(errors, line), 1u) << "standard error says not that the agent stops:\n" << errors;
        EXPECT_EQ(Naming(life, local).size(), 1u) << "the client log names not __Local once\n" << Joined(Naming(life, local));
        EXPECT_EQ(CountOf(life, line), 1u) << "the client log says not that the agent stops\n" << Tail(life);
        EXPECT_EQ(life.find("goes on without"), std::string::npos) << Tail(life);
        break;
      }
      case Obstacle::ImmutableCache: {
        const std::string cache = root.StorageFolder() + "/__Cache/Downloads";
        // The refusal is told, once for each path it refuses.
        std::map<std::string, std::size_t> told;
        for (std::size_t at = life.find(cache); at != std::string::npos; at = life.find(cache, at + 1)) {
          const std::size_t end = life.find_first_of(" :\n", at);
          ++told[life.substr(at, end - at)];
        }
        EXPECT_FALSE(told.empty()) << "the refused cache was never told\n" << Tail(life);
        for (const auto& [path, count] : told) EXPECT_EQ(count, 1u) << path << "\n" << Joined(Naming(life, path));
        EXPECT_EQ(CountOf(life, "Retry warning"), 0u) << Tail(life);
        break;
      }
      case Obstacle::CarriageReturnSettings: {
        const std::string text = ReadFile(SettingsFilePath(root));
        EXPECT_NE(text.find("_Test_FromAction61"), std::string::npos) << "the operator's settings were lost:\n" << text;
        EXPECT_EQ(life.find("client reset"), std::string::npos) << Tail(life);
        break;
      }
      default:
        break;
    }
  }
  // The obstacle taken away, as an operator puts things right.
  void Undo(Obstacle obstacle) {
    pins.clear();
    if (obstacle == Obstacle::DataFolderMovedAway && fs::exists(Moved())) {
      fs::remove_all(DataFolder());
      fs::rename(Moved(), DataFolder());
    }
  }

  OutsideFolder runs;
  std::vector<std::unique_ptr<TestPeer::ImmutableFile>> pins;
  std::string pinnedLog;
  std::uint32_t commandId = 700;
  std::size_t polls = 0;
};

TEST_P(LocalObstacles, TheAgentGoesOnAtItsPaceEndsInTimeAndRunsNoActionTwice) {
  const ObstacleCase& c = GetParam();
  const bool stopsAtStart = c.obstacle == Obstacle::PinnedLocal;
  Serve(1);
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << Tail(root.LogText());
    ASSERT_TRUE(Ran(61)) << Tail(root.LogText());
    ASSERT_TRUE(PollUntil([&] { return !LastResultLine(Reports(), 61).empty(); }, std::chrono::seconds(60)));
    const int signal = stopsAtStart ? c.signal : SIGTERM;
    agent.Signal(signal);
    ASSERT_EQ(agent.Wait(std::chrono::seconds(30)), signal == SIGKILL ? 128 + SIGKILL : 0) << agent.StandardError();
  }
  Before(c.obstacle);
  if (HasFatalFailure()) return;
  const std::string before = root.LogText();
  std::size_t asked = RequestedPaths().size();
  std::string life, errors;
  {
    AgentProcess agent(root, LocalAgent());
    // The status of a start that stopped, -1 while it runs.
    int ended = -1;
    ASSERT_TRUE(PollUntil([&] {
      if (Requests("RequestType=RegisterMe", asked) > 0) return true;
      ended = agent.Wait(std::chrono::milliseconds(0));
      return ended != -1;
    }, std::chrono::seconds(120)));
    if (stopsAtStart) {
      if (ended == -1) ended = agent.Wait(std::chrono::seconds(60));
      EXPECT_EQ(ended, 24) << "the start did not stop with the action site's reason\n" << agent.StandardError()
                           << Tail(Since(before));
      EXPECT_EQ(Requests("RequestType=RegisterMe", asked), 0u) << "the stopped start registered";
    } else {
      ASSERT_EQ(ended, -1) << "the start stopped: " << agent.StandardError() << "\n" << Tail(Since(before));
      During(c.obstacle, agent, before);
      const bool alive = Alive(agent);
      const auto stopped = std::chrono::steady_clock::now();
      agent.Signal(c.signal);
      const int status = agent.Wait(std::chrono::seconds(30));
      EXPECT_NE(status, -1) << "the agent did not end";
      if (c.signal == SIGTERM && alive) {
        EXPECT_EQ(status, 0) << agent.StandardError();
        EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(5)) << "SIGTERM waited";
      }
    }
    life = Since(before);
    errors = agent.StandardError();
  }
  After(c.obstacle, life, errors);
  EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";
  Undo(c.obstacle);

  asked = RequestedPaths().size();
  const std::string after = root.LogText();
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_TRUE(PollUntil([&] { return Requests("RequestType=RegisterMe", asked) > 0; }, std::chrono::seconds(120)))
        << "the life after did not register\n" << agent.StandardError() << Tail(Since(after));
    EXPECT_TRUE(Ran(63)) << "no new action ran in the life after\n" << Tail(Since(after));
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  EXPECT_EQ(OtherComputerSince(asked), "") << "registered as another computer";
  for (const int id : {61, 63}) EXPECT_EQ(RunsOf(runs.Path(), id), 1u) << "action " << id << " ran " << RunsOf(runs.Path(), id) << " times";
  for (const int id : {62, 64, 66}) EXPECT_LE(RunsOf(runs.Path(), id), 1u) << "action " << id << " ran " << RunsOf(runs.Path(), id) << " times";
}

INSTANTIATE_TEST_SUITE_P(
    Rows, LocalObstacles,
    ::testing::Values(ObstacleCase{"FolderAtStagingName_Term", Obstacle::FolderAtStagingName, SIGTERM},
                      ObstacleCase{"FolderAtStagingName_Kill", Obstacle::FolderAtStagingName, SIGKILL},
                      ObstacleCase{"SiteFolderPinnedBeforeGather_Term", Obstacle::SiteFolderPinned, SIGTERM},
                      ObstacleCase{"SiteFolderPinnedBeforeGather_Kill", Obstacle::SiteFolderPinned, SIGKILL},
                      ObstacleCase{"FolderAtNextResult_Term", Obstacle::FolderAtNextResult, SIGTERM},
                      ObstacleCase{"FolderAtNextResult_Kill", Obstacle::FolderAtNextResult, SIGKILL},
                      ObstacleCase{"DataFolderMovedAway_Term", Obstacle::DataFolderMovedAway, SIGTERM},
                      ObstacleCase{"DataFolderMovedAway_Kill", Obstacle::DataFolderMovedAway, SIGKILL},
                      ObstacleCase{"ImmutableCache_Term", Obstacle::ImmutableCache, SIGTERM},
                      ObstacleCase{"ImmutableCache_Kill", Obstacle::ImmutableCache, SIGKILL},
                      ObstacleCase{"CarriageReturnSettings_Term", Obstacle::CarriageReturnSettings, SIGTERM},
                      ObstacleCase{"CarriageReturnSettings_Kill", Obstacle::CarriageReturnSettings, SIGKILL},
                      ObstacleCase{"PinnedDayLog_Term", Obstacle::PinnedDayLog, SIGTERM},
                      ObstacleCase{"PinnedDayLog_Kill", Obstacle::PinnedDayLog, SIGKILL},
                      ObstacleCase{"PinnedLocal_Term", Obstacle::PinnedLocal, SIGTERM},
                      ObstacleCase{"PinnedLocal_Kill", Obstacle::PinnedLocal, SIGKILL},
                      ObstacleCase{"RemovedContentFile_Term", Obstacle::RemovedContentFile, SIGTERM},
                      ObstacleCase{"RemovedContentFile_Kill", Obstacle::RemovedContentFile, SIGKILL},
                      ObstacleCase{"Hangup_Term", Obstacle::Hangup, SIGTERM},
                      ObstacleCase{"Hangup_Kill", Obstacle::Hangup, SIGKILL}),
    [](const ::testing::TestParamInfo<ObstacleCase>& info) { return std::string(info.param.name); });

}  // namespace
