// What the real agent finds stored at its start and cannot use: a custom-site subscription no
// URL can be made of, a site database without the agent's tables, a file where one of its
// folders belongs, a cache that cannot be replaced. Each is set aside (or left out) with one
// line, and the agent starts, registers, gathers and runs an action that became relevant; a
// stop in the middle (SIGTERM or kill -9) and the next start neither run it again nor find
// the damage again where it was set aside.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "agent/core/tests/core_test_support.h"
#include "agent/tests/end_to_end_support.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "testsupport/peer.h"
#include "testsupport/read_only_mount.h"

namespace {

using namespace AgentTests;
using CoreTests::ReadFile;
using CoreTests::WriteFile;

constexpr char kCustomSitesSection[] = "Software\\Vantor\\MastrelClient\\Settings\\CustomSites\\";
constexpr char kDate[] = "\"Sun, 27 Dec 2026 10:00:00 +0000\"";

// In a network namespace of its own, so that the agent may bind its fixed listen port beside
// other tests.
class StoredDamageBase : public InNetworkNamespace, public AgentEndToEndBase {
 public:
  StoredDamageBase() : AgentEndToEndBase(CurrentRelayOptions()) {}
  std::string Storage() const { return root.StorageFolder(); }
  std::string Database() const { return Storage() + "/__TVKData/SiteData.db"; }
  std::string Sql(const std::string& database, const std::string& statement) const {
    return TestPeer::Run("sqlite3 -batch '" + database + "' \"" + statement + "\"");
  }
  // A subscription as a hand edit (or an agent that took any tag) leaves it in the settings.
  void StoreSubscription(const std::string& tag, const std::string& name) const {
    std::ofstream(SettingsFilePath(root), std::ios::binary | std::ios::app)
        << "\n[" << kCustomSitesSection << tag << "]\nvalue = " << name << "\n";
  }
  // A regular file in place of the folder.
  void FileInPlace(const std::string& relative) const {
    const std::string path = Storage() + "/" + relative;
    std::filesystem::remove_all(path);
    WriteFile(path, "in the way\n");
  }
  // The same file pinned there: neither renamed nor deleted, even by root.
  void PinnedFileInPlace(const std::string& relative) {
    FileInPlace(relative);
    const std::string path = Storage() + "/" + relative;
    const std::string failure = TestPeer::MountOverItself(path);
    ASSERT_EQ(failure, "");
    pinned = path;
  }

 protected:
  void SetUp() override {
    ASSERT_EQ(failure, "");
    AgentEndToEndBase::SetUp();
  }
  void TearDown() override {
    if (!pinned.empty()) {
      EXPECT_EQ(TestPeer::UnmountOverItself(pinned), "");
    }
    AgentEndToEndBase::TearDown();
  }

 public:
  std::size_t Registrations() const { return CountOf(root.LogText(), "Registered with url '"); }
  std::size_t Synchronizations() const { return CountOf(root.LogText(), "Successful Synchronization"); }

  std::string pinned;
};

struct DamageCase {
  const char* name;
  int stop;  // how the damaged life ends
  std::function<void(StoredDamageBase&)> damage;
  std::function<std::string(const StoredDamageBase&)> line;
  bool stays;  // still there at the next start (a stored setting, a pinned file)
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class StoredDamage : public StoredDamageBase, public ::testing::WithParamInterface<DamageCase> {};

std::string SetAside(const StoredDamageBase& test, const std::string& relative) {
  const std::string path = test.Storage() + "/" + relative;
  return path + " was no folder: moved aside to " + path + ".bak and the folder made.";
}

TEST_P(StoredDamage, IsSetAsideWithOneLineAndTheAgentRunsItsActions) {
  const DamageCase& c = GetParam();
  // A secret, which the agent keeps in its protected settings.
  AppendSettingByHand(root, "_TVKRelay_Diagnostics_Password", "s3cret");
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(root.Path())})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(60))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  c.damage(*this);
  if (HasFatalFailure()) return;
  const std::string line = c.line(*this);

  const std::size_t logged = root.LogText().size();
  const std::size_t registered = Registrations(), synchronized = Synchronizations();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(line, std::chrono::seconds(60))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Registrations() > registered; }, std::chrono::seconds(90))) << root.LogText();
    ASSERT_TRUE(PollUntil([&] { return Synchronizations() > synchronized; }, std::chrono::seconds(90)))
        << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
    // Not deaf either: the session still listens for the relay, also without its UI clients.
    EXPECT_TRUE(PollUntil([&] { return root.LogText().find("SetupListener success", logged) != std::string::npos; },
                          std::chrono::seconds(60)))
        << root.LogText().substr(logged);
    agent.Signal(c.stop);
    agent.Wait(std::chrono::seconds(60));
  }
  std::string life = root.LogText().substr(logged);
  EXPECT_EQ(CountOf(life, line), 1u) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;

  life = LifeThatRegistersAndGathers();
  if (HasFatalFailure()) return;
  EXPECT_EQ(CountOf(life, line), c.stays ? 1u : 0u) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  // Run once, whatever the stop.
  EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
}

const DamageCase kCases[] = {
    {"SubscriptionWithoutThePrefix", SIGKILL, [](StoredDamageBase& t) { t.StoreSubscription("mytag", "My Site"); },
     [](const StoredDamageBase&) {
       return std::string("Custom site subscription \"mytag\" passed over: its name does not begin with "
                          "\"CustomSite_\".");
     },
     true},
    {"SiteTableDropped", SIGTERM, [](StoredDamageBase& t) { t.Sql(t.Database(), "DROP TABLE NOTATION_FILE;"); },
     [](const StoredDamageBase&) {
       return std::string("SiteDataDb: The file lacks the table NOTATION_FILE of the site database: reset it.");
     },
     false},
    {"AnotherDatabaseInItsPlace", SIGKILL,
     [](StoredDamageBase& t) {
       std::filesystem::remove(t.Database());
       std::filesystem::remove(t.Database() + "-wal");
       std::filesystem::remove(t.Database() + "-shm");
       t.Sql(t.Database(), "CREATE TABLE photos (id INTEGER, name TEXT); INSERT INTO photos VALUES (1, 'x');");
     },
     [](const StoredDamageBase&) {
       return std::string("SiteDataDb: The file lacks the table SITEDATA_INFO of the site database: reset it.");
     },
     false},
    {"FileForTheDownloadCache", SIGTERM, [](StoredDamageBase& t) { t.FileInPlace("__Cache"); },
     [](const StoredDamageBase& t) { return SetAside(t, "__Cache"); }, false},
    {"FileForThePeerCache", SIGKILL, [](StoredDamageBase& t) { t.FileInPlace("__PeerCache"); },
     [](const StoredDamageBase& t) { return SetAside(t, "__PeerCache"); }, false},
    {"FileForTheUploadFolder", SIGKILL, [](StoredDamageBase& t) { t.FileInPlace("__TVKData/__Global/Upload"); },
     [](const StoredDamageBase& t) { return SetAside(t, "__TVKData/__Global/Upload"); }, false},
    {"PinnedFileForThePeerCache", SIGTERM, [](StoredDamageBase& t) { t.PinnedFileInPlace("__PeerCache"); },
     [](const StoredDamageBase& t) {
       return "The peer cache " + t.Storage() + "/__PeerCache cannot be prepared (";
     },
     true},
    {"PinnedFolderForTheSettingsFile", SIGKILL,
     [](StoredDamageBase& t) {
       const std::string path = t.Storage() + "/tvkclient.config";
       std::filesystem::remove(path);
       std::filesystem::create_directory(path);
       ASSERT_EQ(TestPeer::MountOverItself(path), "");
       t.pinned = path;
     },
     [](const StoredDamageBase& t) {
       return "The settings file " + t.Storage() +
              "/tvkclient.config is a folder, not a regular file: it is not read, and the agent can keep no setting "
              "until a regular file is there.";
     },
     true},
    {"ReadOnlyCacheWithAFileForItsDownloads", SIGTERM,
     [](StoredDamageBase& t) {
       t.FileInPlace("__Cache/Downloads");
       ASSERT_EQ(TestPeer::MountReadOnly(t.Storage() + "/__Cache"), "");
       t.pinned = t.Storage() + "/__Cache";
     },
     [](const StoredDamageBase& t) {
       return "The download cache " + t.Storage() + "/__Cache/Downloads cannot be prepared (";
     },
     true},
    // A secret kept in the protected settings, then those overwritten with what is no settings:
    // each start that finds them so says which secret was lost; what the file still holds is
    // kept.
    {"DamagedProtectedSettings", SIGKILL,
     [](StoredDamageBase& t) {
       const std::string obf = t.Storage() + "/tvkclient.obf";
       ASSERT_NE(ReadFile(obf).find("TVKRelay_Diagnostics_Password"), std::string::npos) << ReadFile(obf);
       WriteFile(obf, std::string("\x13\x37 not settings\n\xff\xfe garbage\n", 28));
     },
     [](const StoredDamageBase& t) {
       return "The protected settings file " + t.Storage() +
              "/tvkclient.obf is damaged (2 lines hold no setting): the protected values of "
              "_TVKRelay_Diagnostics_Password are lost.";
     },
     true},
    // What a crash leaves: the site database of no bytes while the site's folder holds its
    // content. Taken as missing, it is made anew, and the site gathers and runs its actions.
    {"ZeroLengthSiteDatabase", SIGKILL,
     [](StoredDamageBase& t) {
       for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(t.Database() + suffix);
       WriteFile(t.Database(), "");
     },
     [](const StoredDamageBase& t) {
       return t.Database() + " holds no bytes beside site folders with content: taken as missing, moved aside to " +
              t.Database() + ".bak, and the database is made anew.";
     },
     false},
    {"PinnedFileForTheUICache", SIGKILL, [](StoredDamageBase& t) { t.PinnedFileInPlace("__TVKData/__UICache"); },
     [](const StoredDamageBase& t) { return "The UI cache " + t.Storage() + "/__TVKData/__UICache cannot be prepared ("; },
     true},
};

INSTANTIATE_TEST_SUITE_P(Cases, StoredDamage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// Every row of the agent's inventory of stored things that names one path, with each damage that
// applies to its kind: the next start says one line naming the path and where it went, makes the
// thing anew, registers, gathers, runs an action that became relevant and reports it; a kill in
// that life and the next start find the thing of its kind, the damage kept aside and not told
// again. Root reads past a mode of 000, so the agent of an unreadable case runs without the
// capabilities that let it; a row that carries identity or state is never set aside for that, nor
// for a link it does not follow (see StoredInventoryRefusal).
enum class Damage { Missing, FileForFolder, FolderForFile, DanglingLink, Unreadable };

// Whether the row names one path a test can damage: the storage folder's, with no name its
// writer chooses.
bool NamesOnePath(const StoredEntry& entry) {
  const std::string path = entry.path;
  return entry.base == StoredBase::Storage && path.find("<name>") == std::string::npos &&
         path.find("<date>") == std::string::npos;
}

struct InventoryCase {
  std::string name;
  StoredEntry entry;
  Damage damage;
};

void PrintTo(const InventoryCase& c, std::ostream* out) { *out << c.name; }

std::string CaseName(const StoredEntry& entry) {
  std::string base;
  for (const char c : std::string(entry.path))
    if (std::isalnum(static_cast<unsigned char>(c))) base += c;
  return base;
}

// The row's path in `storage`: the action site for a site, `file` for a content file.
std::string RowPath(const std::string& storage, const StoredEntry& entry, const std::string& file) {
  std::string path = entry.path;
  const auto fill = [&](const std::string& placeholder, const std::string& value) {
    const std::size_t at = path.find(placeholder);
    if (at != std::string::npos) path.replace(at, placeholder.size(), value);
  };
  fill("<site>", "ActionSite");
  fill("<file>", file);
  return storage + "/" + path;
}

std::vector<InventoryCase> InventoryCases() {
  std::vector<InventoryCase> cases;
  for (const StoredEntry& entry : StoredInventory::Entries()) {
    if (!NamesOnePath(entry)) continue;
    const std::string base = CaseName(entry);
    const bool folder = entry.kind == StoredKind::Folder;
    cases.push_back({base + "Missing", entry, Damage::Missing});
    cases.push_back({base + (folder ? "FileForFolder" : "FolderForFile"), entry,
                     folder ? Damage::FileForFolder : Damage::FolderForFile});
    if (entry.refused == StoredRefusal::SetAside) {
      cases.push_back({base + "DanglingLink", entry, Damage::DanglingLink});
      cases.push_back({base + "Unreadable", entry, Damage::Unreadable});
    }
  }
  return cases;
}

class StoredInventoryDamage : public StoredDamageBase, public ::testing::WithParamInterface<InventoryCase> {
 public:
  AgentOptions Agent() const {
    AgentOptions options = LocalAgent();
    options.withoutPermissionOverride = GetParam().damage == Damage::Unreadable;
    return options;
  }
  // The row's path in this root: the action site for a site, its first content file for a file.
  std::string PathOf(const StoredEntry& entry) const {
    const bool content = std::string(entry.path).find("<file>") != std::string::npos;
    return RowPath(Storage(), entry, content ? FirstContentFile() : std::string());
  }
  std::string FirstContentFile() const {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(ActionSiteFolder())) {
      const std::string name = item.path().filename().string();
      if (item.is_regular_file() && name.rfind("__", 0) != 0) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names.empty() ? std::string("none") : names.front();
  }
  static void Apply(const std::string& path, const StoredEntry& entry, Damage damage) {
    namespace fs = std::filesystem;
    if (damage == Damage::Unreadable) {
      // What is made only while in use is there as it was left in the middle of a use.
      if (!fs::exists(fs::symlink_status(path))) {
        if (entry.kind == StoredKind::Folder)
          fs::create_directory(path);
        else
          WriteFile(path, "left\n");
      }
      fs::permissions(path, fs::perms::none);
      return;
    }
    fs::remove_all(path);
    switch (damage) {
      case Damage::Missing:
        break;
      case Damage::FileForFolder:
        WriteFile(path, "in the way\n");
        break;
      case Damage::FolderForFile:
        std::filesystem::create_directory(path);
        WriteFile(path + "/inside", "in the way\n");
        break;
      case Damage::DanglingLink:
        std::filesystem::create_symlink(path + ".gone", path);
        break;
      case Damage::Unreadable:
        break;
    }
  }
  // What a start that finds the damage says of it; nothing for a missing thing, made anew.
  static std::string LineFor(const std::string& path, const StoredEntry& entry, Damage damage) {
    if (damage == Damage::Missing) return std::string();
    if (damage == Damage::Unreadable)
      return path +
             (entry.kind == StoredKind::Folder
                  ? " could not be read, written or searched: moved aside to " + path + ".bak and the folder made."
                  : " could not be read or written: moved aside to " + path + ".bak, and the file is made anew.");
    return StoredInventory::SetAsideText(FileLocation(path), entry.kind, FileLocation(path + ".bak"), entry.links);
  }
  // What the folder of `path` holds, for a failure's message.
  static std::string Listing(const std::string& path) {
    std::string text;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(std::filesystem::path(path).parent_path(), error))
      text += item.path().filename().string() + "\n";
    return text;
  }
  // Of its kind again and the agent's to use, as a life that registered, gathered and reported
  // leaves it.
  static std::string KindProblem(const std::string& path, const StoredEntry& entry) {
    const auto status = std::filesystem::symlink_status(path);
    if (!entry.lasting && !std::filesystem::exists(status)) return std::string();
    if (entry.kind == StoredKind::Folder) {
      if (!std::filesystem::is_directory(status)) return path + " is no folder";
    } else if (!std::filesystem::is_regular_file(status)) {
      return path + " is no regular file";
    }
    using std::filesystem::perms;
    if ((status.permissions() & (perms::owner_read | perms::owner_write)) != (perms::owner_read | perms::owner_write))
      return path + " cannot be read and written by its owner";
    return std::string();
  }
};

TEST_P(StoredInventoryDamage, IsSetAsideWithOneLineMadeAnewAndTheAgentRunsItsActions) {
  const InventoryCase& c = GetParam();
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(root.Path())})));
  {
    AgentProcess agent(root, Agent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string path = PathOf(c.entry);
  Apply(path, c.entry, c.damage);
  const std::string line = LineFor(path, c.entry, c.damage);

  // A folder the logs lie in goes aside with them.
  const bool logsGoAside = (root.LogsFolder() + "/").rfind(path + "/", 0) == 0;
  const std::string before = logsGoAside ? std::string() : root.LogText();
  const std::size_t logged = before.size();
  const std::size_t registered = CountOf(before, "Registered with url '");
  const std::size_t synchronized = CountOf(before, "Successful Synchronization");
  {
    AgentProcess agent(root, Agent());
    if (!line.empty()) {
      ASSERT_TRUE(agent.WaitForLog(line, std::chrono::seconds(120))) << root.LogText() << agent.StandardError();
    }
    ASSERT_TRUE(PollUntil([&] { return Registrations() > registered; }, std::chrono::seconds(120)))
        << root.LogText() << agent.StandardError();
    ASSERT_TRUE(PollUntil([&] { return Synchronizations() > synchronized; }, std::chrono::seconds(120)))
        << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
    // The report after the action's is saved and numbered: a next one follows at the pace set.
    ASSERT_TRUE(PollUntil([&] { return KindProblem(path, c.entry).empty(); }, std::chrono::seconds(120)))
        << KindProblem(path, c.entry) << root.LogText();
    agent.Signal(SIGKILL);
    agent.Wait(std::chrono::seconds(60));
  }
  std::string life = root.LogText().substr(std::min(logged, root.LogText().size()));
  if (!line.empty()) {
    EXPECT_EQ(CountOf(life, line), 1u) << life;
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path + ".bak"))) << path << "\n"
                                                                                         << Listing(path) << life;
  }
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  EXPECT_EQ(life.find("Unexpected exception"), std::string::npos) << life;

  life = LifeThatRegistersAndGathers(Agent());
  if (HasFatalFailure()) return;
  EXPECT_EQ(life.find(" was no "), std::string::npos) << life;
  EXPECT_EQ(life.find(" could not be read"), std::string::npos) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  EXPECT_EQ(KindProblem(path, c.entry), "");
  // Run once, whatever the stop.
  EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredInventoryDamage, ::testing::ValuesIn(InventoryCases()),
                         [](const ::testing::TestParamInfo<InventoryCase>& info) { return info.param.name; });

// What carries the agent's identity or state and is refused to it (mode 000, the agent without
// the capabilities that read past it), or stands behind a link the agent does not follow (one that
// names nothing, which another user could have pointed at any file), is never replaced by
// nothing: the start stops with the row's reason and one line naming the path and its permission
// (the link's way, where it fails), leaves the thing as it is, and neither registers as a new
// computer nor runs an action again. Readable again, the link taken away, the next start goes on
// as the same computer with the thing it held.
struct RefusalCase {
  std::string name;
  StoredEntry entry;
  bool link = false;
};

void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }

std::vector<RefusalCase> RefusalCases() {
  std::vector<RefusalCase> cases;
  for (const StoredEntry& entry : StoredInventory::Entries())
    if (NamesOnePath(entry) && entry.refused == StoredRefusal::Stops) {
      cases.push_back({CaseName(entry), entry});
      cases.push_back({CaseName(entry) + "DanglingLink", entry, true});
    }
  return cases;
}

class StoredInventoryRefusal : public StoredDamageBase, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StoredInventoryRefusal, StopsWithItsReasonAndKeepsTheThingThenGoesOnAsTheSameComputer) {
  const StoredEntry& entry = GetParam().entry;
  const bool link = GetParam().link;
  namespace fs = std::filesystem;
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {TriggeredAction(root.Path())})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog("Successful Synchronization", std::chrono::seconds(120))) << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(root.Path() + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  const std::string path = RowPath(Storage(), entry, std::string());
  // What a life of another kind would have left (a certificate, a protected value) is there.
  if (!fs::exists(fs::symlink_status(path))) {
    if (entry.kind == StoredKind::Folder)
      fs::create_directory(path);
    else
      WriteFile(path, "held\n");
  }
  const auto before = fs::symlink_status(path).permissions();
  // Counted before the data folder, which holds the log, goes from its place.
  const std::size_t registrations = Registrations();
  // What the link took the place of is held where the agent does not look for it.
  const std::string held = root.Path() + "/held";
  std::string line;
  if (link) {
    fs::rename(path, held);
    fs::create_symlink(path + ".gone", path);
    line = path + " is a symbolic link the agent does not follow" +
           (entry.links == StoredLinks::FollowPrivate ? ", as " + path + ".gone is not there" : " (mode 0777, owner 0)") +
           ": " + entry.what + " is kept as it is and the agent stops.";
  } else {
    fs::permissions(path, fs::perms::none);
    line = path + (entry.kind == StoredKind::Folder ? " may not be read, written or searched" : " may not be read or written") +
           " by the agent (mode 0000, owner 0): " + entry.what + " is kept as it is and the agent stops.";
  }
  const std::size_t paths = RequestedPaths().size();
  AgentOptions refused = LocalAgent();
  refused.withoutPermissionOverride = !link;
  {
    AgentProcess agent(root, refused);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), entry.stopReason) << agent.StandardError() << root.LogText();
    EXPECT_NE((root.LogText() + agent.StandardError()).find(line), std::string::npos)
        << line << "\n" << agent.StandardError() << root.LogText();
  }
  EXPECT_EQ(RequestedPaths().size(), paths) << "a stopped start asks the relay nothing";
  EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".bak"))) << path;
  ASSERT_TRUE(fs::exists(fs::symlink_status(path)));
  if (link) {
    EXPECT_EQ(fs::read_symlink(path), path + ".gone");
    fs::remove(path);
    fs::rename(held, path);
  } else {
    EXPECT_EQ(fs::symlink_status(path).permissions(), fs::perms::none);
    fs::permissions(path, before);
  }
  const std::string life = LifeThatRegistersAndGathers();
  if (HasFatalFailure()) return;
  EXPECT_EQ(Registrations(), registrations + 1) << life;
  // The relay knows the computer: a registration as a new one would carry no id.
  bool asTheSameComputer = false;
  for (const std::string& requested : RequestedPaths())
    if (requested.find("clientregister.exe?") != std::string::npos && requested.find("&Body=123&") != std::string::npos)
      asTheSameComputer = true;
  EXPECT_TRUE(asTheSameComputer) << life;
  EXPECT_EQ(life.find(" was no "), std::string::npos) << life;
  EXPECT_EQ(life.find("Unhandled error"), std::string::npos) << life;
  EXPECT_EQ(ReadFile(root.Path() + "/runs61"), "ran\n");
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredInventoryRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// A folder at the single-instance lock's path that cannot be moved: the agent stops with reason
// 26 and says which path, on standard error since no log is open yet. Once it can be moved, the
// next start sets it aside with its line, takes the lock and registers.
class StoredLockDamage : public StoredDamageBase {};

TEST_F(StoredLockDamage, APinnedFolderAtTheLockStopsWithReason26AndItsPathThenIsSetAside) {
  relay.SetScript(StandardRelayScript(deployment, Base(), ScriptActionsFile(deployment, {})));
  const std::string lock = Storage() + "/.TVKClientRunning.write";
  std::filesystem::remove(lock);
  std::filesystem::create_directory(lock);
  ASSERT_EQ(TestPeer::MountOverItself(lock), "");
  pinned = lock;
  {
    AgentProcess agent(root, LocalAgent());
    EXPECT_EQ(agent.Wait(std::chrono::seconds(120)), 26) << agent.StandardError();
    const std::string said = agent.StandardError();
    EXPECT_NE(said.find("Unable to acquire TVKClientRunning lock."), std::string::npos) << said;
    EXPECT_NE(said.find(lock + " cannot be used ("), std::string::npos) << said;
  }
  ASSERT_EQ(TestPeer::UnmountOverItself(lock), "");
  pinned.clear();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(StoredInventory::SetAsideText(FileLocation(lock), StoredKind::RegularFile,
                                                               FileLocation(lock + ".bak")),
                                 std::chrono::seconds(120)))
        << root.LogText() << agent.StandardError();
    ASSERT_TRUE(PollUntil([&] { return Registrations() > 0; }, std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(lock));
  EXPECT_TRUE(std::filesystem::is_directory(lock + ".bak"));
}

// The custom-site commands as an action of the relay runs them: a tag no URL can be made of is
// refused before anything is stored, and a name that does not decode fails, each with its
// "Command failed" line, as the action's failure (a failed line ends its action); a
// subscription stored without the prefix is taken back by an unsubscribe, after which the
// start has nothing to pass over, also after a kill.
class CustomSiteCommandFailures : public StoredDamageBase, public ::testing::WithParamInterface<StopCase> {};

TEST_P(CustomSiteCommandFailures, AreTheActionsFailureAndAStoredBadTagCanBeTakenBack) {
  const std::string r = root.Path();
  relay.SetScript(StandardRelayScript(
      deployment, Base(),
      ScriptActionsFile(deployment,
                        {{71, std::string("custom site subscribe mytag as My%20Site on ") + kDate +
                                  "\r\nwait /bin/sh -c \"echo ran >> " + r + "/after71\""},
                         {72, std::string("custom site subscribe CustomSite_ok as %FF%FE on ") + kDate},
                         {73,
                          std::string("custom site unsubscribe mytag on ") + kDate + "\r\nfolder create \"" + r +
                              "/done73\"",
                          "", "exists file \"" + r + "/go73\" and not exists folder \"" + r + "/done73\""},
                         TriggeredAction(r)})));
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(ReportedAfter(0, 71, ":s=Failed:")) << root.LogText();
    ASSERT_TRUE(ReportedAfter(0, 72, ":s=Failed:")) << root.LogText();
    agent.Signal(SIGTERM);
    ASSERT_EQ(agent.Wait(), 0) << agent.StandardError();
  }
  std::string log = root.LogText();
  EXPECT_EQ(CountOf(log, std::string("Command failed (Invalid sitetag) custom site subscribe mytag as My%20Site on ") +
                             kDate + " (action:71)"),
            1u)
      << log;
  EXPECT_FALSE(std::filesystem::exists(r + "/after71"));
  EXPECT_EQ(CountOf(log, "Command failed ("), 2u) << log;
  EXPECT_NE(log.find(std::string(") custom site subscribe CustomSite_ok as %FF%FE on ") + kDate + " (action:72)"),
            std::string::npos)
      << log;
  const std::string settings = ReadFile(SettingsFilePath(root));
  EXPECT_EQ(settings.find("CustomSites\\mytag"), std::string::npos) << settings;
  EXPECT_EQ(settings.find("CustomSites\\CustomSite_ok"), std::string::npos) << settings;

  // Stored by hand: passed over at the start, then taken back by the relay's action.
  StoreSubscription("mytag", "My Site");
  const std::string passedOver =
      "Custom site subscription \"mytag\" passed over: its name does not begin with \"CustomSite_\".";
  std::size_t logged = root.LogText().size();
  {
    AgentProcess agent(root, LocalAgent());
    ASSERT_TRUE(agent.WaitForLog(passedOver, std::chrono::seconds(60))) << root.LogText();
    const std::size_t seen = Reports().size();
    WriteFile(r + "/go73", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 73, ":s=Executed:")) << root.LogText();
    agent.Signal(GetParam().signal);
    agent.Wait(std::chrono::seconds(60));
  }
  log = root.LogText().substr(logged);
  EXPECT_EQ(CountOf(log, "Command succeeded custom site unsubscribe mytag on "), 1u) << log;
  EXPECT_EQ(CountOf(log, passedOver), 1u) << log;

  logged = root.LogText().size();
  {
    AgentProcess agent(root, LocalAgent());
    const std::size_t seen = Reports().size();
    WriteFile(r + "/go61", "go\n");
    ASSERT_TRUE(ReportedAfter(seen, 61, ":s=Executed:", std::chrono::seconds(120))) << root.LogText();
    agent.Signal(SIGTERM);
    EXPECT_EQ(agent.Wait(std::chrono::seconds(60)), 0) << agent.StandardError();
  }
  log = root.LogText().substr(logged);
  EXPECT_EQ(log.find(passedOver), std::string::npos) << log;
  EXPECT_EQ(log.find("Unhandled error"), std::string::npos) << log;
  // Neither command ran again.
  EXPECT_EQ(CountOf(root.LogText(), "Command succeeded custom site unsubscribe mytag on "), 1u) << root.LogText();
  EXPECT_EQ(CountOf(root.LogText(), "Command failed (Invalid sitetag)"), 1u) << root.LogText();
}

INSTANTIATE_TEST_SUITE_P(Stops, CustomSiteCommandFailures,
                         ::testing::Values(StopCase{"Sigterm", SIGTERM}, StopCase{"Kill", SIGKILL}),
                         [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

}  // namespace
