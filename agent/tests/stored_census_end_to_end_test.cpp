// The inventory of stored things is whole: the real agent lives through what its end-to-end tests
// use (registration, gathers, an action with a download, an upload of an archive, a compliance
// request, the dashboard of its user interface, setting writes, reports, a fast query's report,
// a pending restart, a custom site, usage data, the power history, a prefetch plug-in and a
// download plug-in's descriptor, a restart after SIGTERM and one after kill -9, a client reset
// the relay asks for with another computer id), and every path under its storage, common and installed folders, seen while
// it lives (so that a thing made and removed within a life is seen too) and after, must belong to
// a row of the inventory; a thing made under a row that names many paths (a wildcard, or a folder
// that owns what is below it) must have been made by a writer that named that row, as the door's
// journal says.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "agent/tests/stored_census.h"
#include "platform/files/file_location.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_inventory.h"
#include "sites/gather/tests/gather_test_support.h"
#include "testsupport/peer.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;
using GatherTests::JsonText;

constexpr char kPostPath[] = "/cgi-bin/qxmastrel/postfile.exe";

// A requester of the local compliance interface: it writes a request and waits for the answer.
constexpr char kRequester[] = R"(import os, sys, time
request_dir, response_dir = sys.argv[1], sys.argv[2]
os.makedirs(response_dir, exist_ok=True)
temporary = os.path.join(request_dir, 'requestTemp.xml')
with open(temporary, 'w') as f:
    f.write('<?xml version="1.0"?><TVKClientComplianceRequest><RequestType>Progress</RequestType>'
            '</TVKClientComplianceRequest>')
os.rename(temporary, os.path.join(request_dir, 'request.xml'))
deadline = time.time() + 60
while time.time() < deadline:
    if not os.path.lexists(os.path.join(request_dir, 'request.xml')) and \
       os.path.exists(os.path.join(response_dir, 'response.xml')):
        sys.exit(0)
    time.sleep(0.01)
sys.exit(3)
)";

// Every path made below the agent's folders while it lives, as inotify tells it: each folder is
// watched from the moment it is seen, and what it already holds then is walked.
class PathsSeen {
 public:
  explicit PathsSeen(const std::vector<std::string>& folders)
      : events_([this](const std::string& folder, std::uint32_t, const std::string& name) {
          if (!name.empty()) Seen(folder + "/" + name);
        }) {
    events_.Locked([&] {
      for (const std::string& folder : folders) Watch(folder);
    });
  }
  std::set<std::string> Paths() {
    std::set<std::string> paths;
    events_.Locked([&] { paths = paths_; });
    return paths;
  }

 private:
  void Watch(const std::string& folder) {
    if (!events_.Watch(folder, IN_CREATE | IN_MOVED_TO | IN_ONLYDIR)) return;
    std::error_code ignored;
    for (auto at = std::filesystem::directory_iterator(folder, ignored); at != std::filesystem::directory_iterator();
         at.increment(ignored))
      Seen(at->path().string());
  }
  void Seen(const std::string& path) {
    if (!paths_.insert(path).second) return;
    std::error_code ignored;
    if (std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) Watch(path);
  }

  std::set<std::string> paths_;
  FolderEvents events_;
};

class StoredCensus : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  StoredCensus() : AgentEndToEndBase(CurrentRelayOptions()) {}

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    ASSERT_FALSE(outside.Path().empty());
    AgentEndToEndBase::SetUp();
  }
  struct BaseFolder {
    std::string folder;
    StoredBase base;
  };
  std::vector<BaseFolder> Bases() const {
    return {{root.StorageFolder(), StoredBase::Storage},
            {root.Path() + "/var/opt/TVKCommon", StoredBase::Common},
            {root.Path() + "/etc/opt/TVKClient", StoredBase::Installed}};
  }
  std::vector<std::string> Folders() const {
    std::vector<std::string> folders;
    for (const BaseFolder& base : Bases()) {
      std::filesystem::create_directories(base.folder);
      folders.push_back(base.folder);
    }
    return folders;
  }
  AgentOptions Options() const {
    AgentOptions options = LocalAgent();
    options.environment.push_back("TVK_STORED_JOURNAL=" + Journal());
    return options;
  }
  std::string Journal() const { return outside.Path() + "/journal"; }
  // The rows the door's journal says made each path.
  std::map<std::string, std::set<int>> Writers() const {
    std::map<std::string, std::set<int>> writers;
    std::istringstream lines(std::filesystem::exists(Journal()) ? ReadFile(Journal()) : std::string());
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      if (tab != std::string::npos) writers[line.substr(tab + 1)].insert(std::stoi(line.substr(0, tab)));
    }
    return writers;
  }
  // ".new" or ".tvkcopy." and six letters or digits: the name the door's replace or copy form
  // writes a file's next bytes under, beside it.
  static bool IsDoorScratch(const std::string& name) {
    for (const std::string prefix : {".new", ".tvkcopy."}) {
      if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) continue;
      if (std::all_of(name.begin() + prefix.size(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)); }))
        return true;
    }
    return false;
  }
  // Whether a writer named a row for a path in `folder`.
  static bool WroteIn(const std::map<std::string, std::set<int>>& writers, const std::string& folder) {
    for (const auto& [path, rows] : writers)
      if (path.size() > folder.size() + 1 && path.compare(0, folder.size() + 1, folder + "/") == 0 &&
          path.find('/', folder.size() + 1) == std::string::npos)
        return true;
    return false;
  }
  // Whether `folder` lies on the way to a path a writer made with its folders, under a row that
  // names the folder too.
  static bool MadeOnTheWay(const std::map<std::string, std::set<int>>& writers, const std::string& folder) {
    for (const auto& [path, rows] : writers) {
      if (path.size() <= folder.size() + 1 || path.compare(0, folder.size() + 1, folder + "/") != 0) continue;
      for (const int made : rows)
        if (StoredInventory::Names(StoredInventory::Entry(static_cast<StoredRow>(made)), FileLocation(folder))) return true;
    }
    return false;
  }
  // Each path seen in a life or left after it, that no row names, or that lies under a row
  // naming many paths and was made by no writer naming a row whose pattern names it.
  std::string Unaccounted(const std::set<std::string>& paths, const std::set<std::string>& laidByTheTest) const {
    const std::map<std::string, std::set<int>> writers = Writers();
    // The rows' bases, as the agent under this root has them.
    StorageLocations::SetStorageLocation(FileLocation(root.StorageFolder()));
    ::setenv("TVK_ROOT", root.Path().c_str(), 1);
    std::string found;
    for (const std::string& path : paths) {
      for (const BaseFolder& base : Bases()) {
        if (path.size() <= base.folder.size() || path.compare(0, base.folder.size() + 1, base.folder + "/") != 0)
          continue;
        const std::string relative = path.substr(base.folder.size() + 1);
        // The door's own scratch beside a file a writer named in that folder: the replace and copy
        // forms write through one.
        if (IsDoorScratch(path.substr(path.rfind('/') + 1)) && WroteIn(writers, path.substr(0, path.rfind('/')))) break;
        const StoredEntry* row = StoredInventory::RowOf(base.base, relative);
        if (!row) {
          found += "  " + path + ": no row\n";
          break;
        }
        const std::size_t depth = std::count(relative.begin(), relative.end(), '/');
        const std::string pattern = row->path;
        // Many: a placeholder in its last name, or a path below a folder that owns what it holds.
        const bool many = pattern.substr(pattern.rfind('/') + 1).find('<') != std::string::npos ||
                          depth > static_cast<std::size_t>(std::count(pattern.begin(), pattern.end(), '/'));
        const std::string name = relative.substr(relative.rfind('/') + 1);
        // What the rule set aside, a database's journals and what the test laid itself are no
        // writer's making.
        if (!many || StoredInventory::IsSetAsideName(name) || laidByTheTest.count(path)) break;
        if (row->kind == StoredKind::Database || name.find("-wal") != std::string::npos ||
            name.find("-shm") != std::string::npos || name.find("-journal") != std::string::npos)
          break;
        // A folder a writer made on its way to a path it named.
        if (MadeOnTheWay(writers, path)) break;
        const auto writer = writers.find(path);
        if (writer == writers.end()) {
          found += "  " + path + ": only the wildcard row \"" + pattern + "\" names it; no writer named a row for it\n";
          break;
        }
        bool named = false;
        for (const int made : writer->second)
          named = named || StoredInventory::Names(StoredInventory::Entry(static_cast<StoredRow>(made)),
                                                  FileLocation(path));
        if (!named) found += "  " + path + ": the row its writer named does not name it\n";
        break;
      }
    }
    return found;
  }

  OutsideFolder outside;
};

TEST_F(StoredCensus, EveryPathTheAgentLeavesBelongsToARowOfTheInventory) {
  const std::string r = root.Path();
  // The dashboard its user interface shows, and files for an archive to upload.
  WriteFile(root.StorageFolder() + "/__TVKData/__UISupport/_dashboard.html", "<p><?relevance \"shown\"?></p>");
  std::filesystem::create_directories(r + "/logs");
  WriteFile(r + "/logs/alpha.txt", "alpha\n");
  // Usage data of the programs the actions run, and the power history.
  AddDefaultSettings(SettingLine("_TVKClient_ArchiveManager_OperatingMode", "2") +
                     SettingLine("_TVKClient_ArchiveManager_FileSet-logs", r + "/logs/*.txt") +
                     SettingLine("_TVKClient_UsageManager_EnableAppUsage", "1") +
                     SettingLine("_TVKClient_PowerHistory_EnablePowerHistory", "1"));

  const std::string content = "the downloaded file\n";
  const std::string sha1 = GatherTests::Sha1Hex(content);
  const std::string size = std::to_string(content.size());
  const std::vector<ScriptAction> actions = {
      {51, "prefetch u.txt sha1:" + sha1 + " size:" + size + " " + Base() + "/files/u.txt\r\ncopy __Download/u.txt \"" +
               r + "/copied\""},
      {52, "archive now"},
      SettingWritingAction(r, 53, "true"),
      // A restart asked for and left pending; a custom site subscribed and gathered.
      {54, "action requires restart\r\nfolder create \"" + r + "/made54\"", "", "not exists folder \"" + r + "/made54\""},
      {55, "custom site subscribe CustomSite_Lab as Lab on \"Sun, 27 Dec 2026 10:00:00 +0000\""},
      // A prefetch block whose plug-in runs once its item is collected.
      {56, "begin prefetch block\r\nadd prefetch item name=p.txt sha1=" + sha1 + " size=" + size + " url=" + Base() +
               "/files/u.txt\r\nexecute prefetch plug-in /bin/sh -c \"echo run >> '" + r + "/plugged'\"\r\nend prefetch block"},
  };
  // A download plug-in the agent loads for its scheme.
  WriteFile(root.StorageFolder() + "/__Plugins/plugin_census",
            "{\"managed_scheme\": \"census\", \"check_type\": \"none\", \"download_cmd\": \"/bin/true\", "
            "\"download_cmd_pars\": null}");
  const std::string lab = DigestContent(PlainItem(71, "true"));
  // A fast query its operator signed, answered to the relay.
  IssueQueryOperator(deployment);
  deployment.WriteMasthead(root.MastheadPath(), relay.HttpPort());
  const std::vector<std::string> routes = {
      RegisterRoute(),
      PrefixRoute("/retrieve-query-content?query-id=78", "\"x-vantor-zozureva-status\": \"1\"",
                  SignedQuery(deployment, 78, "(6 * 7)")),
      PrefixRoute("/cgi-bin/gather.exe/CustomSite_Lab", "", deployment.Sign(FileList(Base(), "lab.qvf", lab))),
      PrefixRoute("/files/lab.qvf", "", lab),
      PrefixRoute("/DownloadRequest", "",
                  "1\naid=51,index=1,sha1=null,state=Available\naid=56,index=1,sha1=null,state=Available\n"
                  "aid=null,index=null,sha1=" + sha1 + ",state=Available\n"),
      PrefixRoute("/qxmirror/downloads/56/", "", content),
      PrefixRoute("/qxmirror/downloads/51/", "", content),
      PrefixRoute("/qxmirror/downloads/sha1/" + sha1, "", content),
      PrefixRoute("/files/u.txt", "", content),
      "{\"prefix\": " + JsonText(kPostPath) + ", \"status\": 200, \"upload\": " + JsonText(relayFolder + "/uploads") +
          "}",
  };
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  WriteFile(r + "/requester.py", kRequester);

  std::set<std::string> laidByTheTest;
  for (const BaseFolder& base : Bases()) {
    std::error_code ignored;
    for (auto at = std::filesystem::recursive_directory_iterator(base.folder, ignored);
         at != std::filesystem::recursive_directory_iterator(); at.increment(ignored))
      laidByTheTest.insert(at->path().string());
  }
  std::set<std::string> seen;
  const auto keep = [&](PathsSeen& watch) {
    for (const std::string& path : watch.Paths()) seen.insert(path);
  };
  {
    PathsSeen watch(Folders());
    AgentProcess agent(root, Options());
    for (const int id : {51, 52, 53, 54, 55, 56})
      ASSERT_TRUE(agent.WaitForLog("(action:" + std::to_string(id) + ") ending action", std::chrono::seconds(180)))
          << id << "\n" << root.LogText();
    EXPECT_EQ(ReadFile(r + "/copied"), content);
    EXPECT_TRUE(std::filesystem::exists(r + "/plugged")) << "the prefetch plug-in did not run";
    int status = -1;
    TestPeer::Run("python3 " + r + "/requester.py " + root.StorageFolder() + "/RequestDir " + root.StorageFolder() +
                      "/ResponseDir",
                  &status);
    EXPECT_EQ(status, 0) << "the compliance request was not answered";
    // The request is the requester's making, not the agent's.
    for (const char* name : {"requestTemp.xml", "request.xml"})
      laidByTheTest.insert(root.StorageFolder() + "/RequestDir/" + name);
    ASSERT_TRUE(PollUntil([&] { return std::filesystem::exists(root.StorageFolder() + "/__TVKData/__UICache/_currentDashboard.html"); },
                          std::chrono::seconds(60)));
    ASSERT_TRUE(agent.WaitForLog("] SetupListener success: IPV4/6", std::chrono::seconds(60))) << root.LogText();
    SendDatagram(Tvk11(301, 23, 78, 0));
    EXPECT_TRUE(agent.WaitForLog("Successfully completed processing query with id 78", std::chrono::seconds(60)))
        << root.LogText();
    EXPECT_TRUE(agent.WaitForLog("Successful Synchronization with site CustomSite_Lab", std::chrono::seconds(60)) ||
                std::filesystem::exists(root.StorageFolder() + "/__TVKData/CustomSite_Lab/lab.qvf"))
        << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
    keep(watch);
  }
  // Whether the life since the log held `before` said `text`.
  const auto saysSince = [&](const std::string& before, const std::string& text) {
    return PollUntil([&] { return root.LogText().find(text, before.size()) != std::string::npos; },
                     std::chrono::seconds(120));
  };
  {
    PathsSeen watch(Folders());
    const std::string before = root.LogText();
    AgentProcess agent(root, Options());
    ASSERT_TRUE(saysSince(before, "] SetupListener success")) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait();
    keep(watch);
  }
  // The relay gives the computer another id: the agent resets.
  {
    PathsSeen watch(Folders());
    relay.SetScript(StandardRelayScript(
        deployment, Base(), ScriptActionsFile(deployment, actions),
        {PrefixRoute("/cgi-bin/qxmastrel/clientregister.exe", "\"x-vantor-zozureva-computerid\": \"456,1,52311\"", "")}));
    const std::string before = root.LogText();
    AgentProcess agent(root, Options());
    EXPECT_TRUE(saysSince(before, "Client resetting")) << root.LogText();
    EXPECT_TRUE(saysSince(before, "Successful Synchronization")) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(), 0) << agent.StandardError();
    keep(watch);
    relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, actions), routes));
  }
  std::string life;
  {
    PathsSeen watch(Folders());
    life = LifeThatRegistersAndGathers(Options());
    keep(watch);
  }
  if (HasFatalFailure()) return;

  EXPECT_EQ(PathsWithoutARow(root), "") << "paths no row of the inventory names";
  EXPECT_EQ(Unaccounted(seen, laidByTheTest), "") << "paths seen in the lives that no writer's row accounts for";
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
}

}  // namespace
