// The download steps of an action over real files with digests from sha256sum: the check of a
// downloaded action (files in its folder or under their names in "named", a mismatch removing
// the folder and keeping a copy only when asked), the start of what is still missing (cached
// copies reused and touched, bad ones deleted), and the evaluation mode switched for the
// verification and restored.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actions/downloads/download_manager.h"
#include "actions/downloads/tests/manager_test_support.h"
#include "agent/core/option_groups.h"
#include "agent/core/tests/core_test_support.h"
#include "crypto/crypto_module.h"
#include "settings/client_option_table.h"
#include "settings/debug_messages.h"
#include "testsupport/peer.h"

namespace {

namespace fs = std::filesystem;
using ManagerTests::ScriptedManager;

std::string Sha256(const std::string& file) {
  const std::string line = TestPeer::Run("sha256sum '" + file + "'");
  return line.substr(0, line.find(' '));
}

void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> gDebug;
void Collect(UText text) { gDebug.push_back(text.ToStdString()); }

// The manager's job records whether each item was handed over as already placed.
class RecordingManager : public ScriptedManager {
 public:
  JobThread* NewJobThread(std::uint64_t actionId, const DownloadList& items, const FileLocation& folder,
                          const DownloadJobOptions& options) override {
    for (std::uint32_t i = 0; i < items.Count(); ++i) handedPlaced.push_back(items.At(i).alreadyPlaced);
    return ScriptedManager::NewJobThread(actionId, items, folder, options);
  }
  std::vector<bool> handedPlaced;
};

class ActionDownloadSteps : public CoreTests::CoreTest {
 protected:
  void SetUp() override {
    CoreTest::SetUp();
    storage_ = CoreTests::StorageFolder();
    // The digests need the cryptographic module, in ordinary mode (a later start-up is a no-op).
    ASSERT_TRUE(InitializeCryptoModule(FileLocation(storage_ + "/no-masthead"), nullptr, 0));
    fs::remove_all(storage_ + "/__Download");
    fs::remove_all(storage_ + "/__DebugDownload");
    fs::remove_all(storage_ + "/__Cache");
    manager_.SetDownloadRoot(FileLocation(storage_ + "/__Download"));
    manager_.SetFolders(FileLocation(storage_ + "/__Cache"));
    manager_.SetPeerCacheFolder(FileLocation(storage_ + "/__PeerCache"));
    ClientSettings::SetResourceMode(ClientSettings::ResourceMode::Idle);
    DebugMessages::Install(Collect);
    gDebug.clear();
    // The bytes of three files and their digests.
    for (const char* text : {"first file\n", "second file\n", "third file\n"}) {
      const std::string file = storage_ + "/sample";
      Write(file, text);
      contents_.push_back(text);
      hashes_.push_back(Sha256(file));
    }
  }
  void TearDown() override {
    DebugMessages::Install(nullptr);
    InvalidateClientOption(UText("_TVKClient_Download_DebugFailedDownloads"));
  }

  std::string Action(std::uint64_t id) const { return storage_ + "/__Download/site/" + std::to_string(id); }
  // Item i (0 to 2) named "file<i>" with its sha256 digest; a wrong digest when `bad`.
  void Add(DownloadList& list, std::size_t i, bool bad = false) const {
    const std::string hash = bad ? std::string(64, '0') : hashes_[i];
    list.AddNumbered(UText("http://127.0.0.1:1/file" + std::to_string(i)), UText(std::to_string(contents_[i].size())),
                     UText("sha256:" + hash), UText("file" + std::to_string(i)), true, false);
  }
  void MarkDownloaded(std::uint64_t id) const { Write(Action(id) + "/0", "0"); }

  std::string storage_;
  std::vector<std::string> contents_;
  std::vector<std::string> hashes_;
  RecordingManager manager_;
};

TEST_F(ActionDownloadSteps, AnActionNotDownloadedKeepsItsStatusWithoutReadingFiles) {
  DownloadList list;
  Add(list, 0);
  Write(Action(41) + "/failed", "GeneralFailure");
  Write(Action(41) + "/1", "not the content");
  std::uint32_t interval = 0, count = 0;
  DownloadVerifyFailure failure;
  EXPECT_EQ(manager_.VerifyActionDownloads(41, UText("site"), list, interval, failure, false, 2, count),
            DownloadStatus::Failed);
  EXPECT_TRUE(fs::exists(Action(41) + "/1"));
  EXPECT_TRUE(gDebug.empty()) << "no verification, so no acceleration";
  EXPECT_TRUE(failure.actionIds.empty());
}

TEST_F(ActionDownloadSteps, DownloadedFilesVerifyInTheFolderOrUnderTheirNames) {
  DownloadList list;
  Add(list, 0);
  Add(list, 1);
  MarkDownloaded(42);
  Write(Action(42) + "/1", contents_[0]);
  // The second item's content went to its name already.
  Write(Action(42) + "/named/file1", contents_[1]);
  std::uint32_t interval = 0, count = 0;
  DownloadVerifyFailure failure;
  EXPECT_EQ(manager_.VerifyActionDownloads(42, UText("site"), list, interval, failure, false, 2, count),
            DownloadStatus::Downloaded);
  // Fast verification from idle, and back to idle at the end.
  EXPECT_EQ(gDebug, (std::vector<std::string>{"Fast Verify Hash - Starting acceleration for hash verify.",
                                              "Ending childUI acceleration for hash verify."}));
  EXPECT_EQ(ClientSettings::GetResourceMode(), ClientSettings::ResourceMode::Idle);
  EXPECT_TRUE(failure.actionIds.empty());
}

// Entries with a digest were verified; one without is there only when its file is.
TEST_F(ActionDownloadSteps, ADownloadedActionIsReadyWhileAnEntryWithoutDigestIsMissing) {
  for (const bool present : {false, true}) {
    SCOPED_TRACE(present);
    const std::uint64_t id = present ? 48 : 47;
    DownloadList list;
    Add(list, 0);
    list.AddNumbered(UText("http://127.0.0.1:1/plain"), UText("5"), UText(""), UText("plain"), true, false);
    MarkDownloaded(id);
    Write(Action(id) + "/1", contents_[0]);
    if (present) Write(Action(id) + "/2", "plain");
    std::uint32_t interval = 0, count = 0;
    DownloadVerifyFailure failure;
    EXPECT_EQ(manager_.VerifyActionDownloads(id, UText("site"), list, interval, failure, false, 2, count),
              present ? DownloadStatus::Downloaded : DownloadStatus::Ready);
    EXPECT_EQ(Read(Action(id) + "/1"), contents_[0]);
    EXPECT_TRUE(failure.actionIds.empty());
  }
}

TEST_F(ActionDownloadSteps, AMismatchRemovesTheFolderAndKeepsACopyOnlyWhenAsked) {
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep);
    CoreTests::UseClientSettings({{"_TVKClient_Download_DebugFailedDownloads", keep ? "1" : "0"}});
    InvalidateClientOption(UText("_TVKClient_Download_DebugFailedDownloads"));
    DownloadList list;
    Add(list, 0);
    Add(list, 1);
    MarkDownloaded(43);
    Write(Action(43) + "/1", contents_[0]);
    Write(Action(43) + "/2", "tampered");
    Write(storage_ + "/__DebugDownload/site/43/stale", "from before");
    std::uint32_t interval = 0, count = 0;
    DownloadVerifyFailure failure;
    EXPECT_EQ(manager_.VerifyActionDownloads(43, UText("site"), list, interval, failure, false, 1, count),
              DownloadStatus::VerificationFailed);
    EXPECT_EQ(failure.actionIds, "43");
    EXPECT_EQ(failure.entryNumbers, "2");
    EXPECT_FALSE(fs::exists(Action(43)));
    EXPECT_EQ(fs::exists(storage_ + "/__DebugDownload/site/43/stale"), !keep) << "untouched when not kept";
    if (keep) {
      EXPECT_EQ(Read(storage_ + "/__DebugDownload/site/43/2"), "tampered");
      EXPECT_EQ(Read(storage_ + "/__DebugDownload/site/43/1"), contents_[0]);
    }
    fs::remove_all(storage_ + "/__DebugDownload");
    EXPECT_EQ(ClientSettings::GetResourceMode(), ClientSettings::ResourceMode::Idle);
  }
}

TEST_F(ActionDownloadSteps, StartingUsesTheFolderAndGoodCachedCopiesAndFetchesTheRest) {
  const std::string cache = storage_ + "/__Cache/Downloads/";
  // Item 0 is in the folder, item 1 in the cache (old), item 2 cached with bytes that differ.
  Write(Action(44) + "/1", contents_[0]);
  Write(cache + "sha256_" + hashes_[1], contents_[1]);
  Write(cache + "sha256_" + hashes_[2], "not the third file");
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
  fs::last_write_time(cache + "sha256_" + hashes_[1], old);
  DownloadList list;
  Add(list, 0);
  Add(list, 1);
  Add(list, 2);
  DownloadJobOptions options;
  EXPECT_EQ(manager_.StartActionDownloads(44, UText("site"), list, options, 2), DownloadStatus::Downloading);
  EXPECT_EQ(Read(Action(44) + "/named/file1"), contents_[1]) << "the cached copy is placed under its name";
  EXPECT_EQ(Read(cache + "sha256_" + hashes_[1]), contents_[1]) << "the cache keeps its copy";
  EXPECT_GT(fs::last_write_time(cache + "sha256_" + hashes_[1]), old) << "the cached copy counts as used";
  EXPECT_FALSE(fs::exists(cache + "sha256_" + hashes_[2]));
  EXPECT_EQ(manager_.handedPlaced, (std::vector<bool>{true, true, false}));
  EXPECT_FALSE(list.At(0).alreadyPlaced) << "the caller's list is left as it was";
  EXPECT_EQ(ClientSettings::GetResourceMode(), ClientSettings::ResourceMode::Idle);
  manager_.Finish(44);

  // Everything in place: nothing is started.
  DownloadList present;
  Add(present, 0);
  Write(Action(45) + "/named/file0", contents_[0]);
  EXPECT_EQ(manager_.StartActionDownloads(45, UText("site"), present, options, 2), DownloadStatus::Downloaded);
  EXPECT_EQ(manager_.jobs.size(), 1u);
}

TEST_F(ActionDownloadSteps, PendingEntriesAreThoseNoFileOrCacheSatisfies) {
  DownloadList list;
  Add(list, 0);
  Add(list, 1, true);
  Add(list, 2);
  const std::string folder = Action(46);
  Write(folder + "/1", contents_[0]);
  Write(folder + "/2", contents_[1]);  // does not match its (wrong) digest
  Write(storage_ + "/__Cache/Downloads/sha256_" + hashes_[2], contents_[2]);
  std::vector<std::uint32_t> pending;
  manager_.CollectPendingEntries(FileLocation(folder), list, pending, 1);
  EXPECT_EQ(pending, (std::vector<std::uint32_t>{1}));
  EXPECT_FALSE(fs::exists(folder + "/2")) << "a file that differs is deleted";
  EXPECT_EQ(Read(folder + "/named/file2"), contents_[2]);
}

TEST_F(ActionDownloadSteps, PreparingForAPlugInPlacesWhatIsAtHand) {
  // Item 0 lies in the folder, already placed; item 1 only in the cache; item 2 nowhere.
  const std::string folder = Action(47);
  const std::string cached = storage_ + "/__Cache/Downloads/sha256_" + hashes_[1];
  Write(folder + "/1", contents_[0]);
  Write(cached, contents_[1]);
  DownloadList list;
  Add(list, 0);
  Add(list, 1);
  Add(list, 2);
  list.At(0).placed = true;
  manager_.PrepareActionDownloads(UText("site"), 47, list);
  EXPECT_EQ(Read(folder + "/named/file0"), contents_[0]);
  EXPECT_FALSE(fs::exists(folder + "/1")) << "the placed content moves onto its name";
  EXPECT_EQ(Read(folder + "/named/file1"), contents_[1]);
  EXPECT_EQ(Read(cached), contents_[1]) << "the cache keeps its copy";
  EXPECT_FALSE(fs::exists(folder + "/named/file2"));
  EXPECT_TRUE(list.At(1).placed);
  EXPECT_FALSE(list.At(2).placed);
  EXPECT_EQ(ClientSettings::GetResourceMode(), ClientSettings::ResourceMode::Idle);

  // An action with nothing at hand still gets its folders, ready for the plug-in.
  DownloadList none;
  Add(none, 2);
  manager_.PrepareActionDownloads(UText("site"), 48, none);
  EXPECT_TRUE(fs::is_directory(Action(48) + "/named"));
  EXPECT_FALSE(none.At(0).placed);
}

// Before the script takes an action's downloads they join the cache, from the action's folder
// or, once placed, from their names; the action keeps its own copies.
TEST_F(ActionDownloadSteps, AnActionsDownloadsJoinTheCacheWhereverTheyLie) {
  const std::string cache = storage_ + "/__Cache/Downloads/sha256_";
  const std::string folder = Action(49);
  Write(folder + "/1", contents_[0]);
  Write(folder + "/named/file1", contents_[1]);
  DownloadList list;
  Add(list, 0);
  Add(list, 1);
  Add(list, 2);
  manager_.KeepActionDownloadsInCache(49, UText("site"), list);
  EXPECT_EQ(Read(cache + hashes_[0]), contents_[0]);
  EXPECT_EQ(Read(cache + hashes_[1]), contents_[1]);
  EXPECT_FALSE(fs::exists(cache + hashes_[2])) << "nothing to keep";
  EXPECT_EQ(Read(folder + "/1"), contents_[0]);
  EXPECT_EQ(Read(folder + "/named/file1"), contents_[1]);
}

}  // namespace

namespace {

// A download the script marked a utility is kept among the utilities, not the other downloads:
// from the action's folder while it still holds the file, and after the run, when the folder is
// gone, by moving over the copy the start of the action left among the downloads.
TEST_F(ActionDownloadSteps, AUtilityIsKeptApartInTheUtilitiesCache) {
  const std::string downloads = storage_ + "/__Cache/Downloads/sha256_";
  const std::string utilities = storage_ + "/__Cache/Utilities/sha256_";
  for (const bool folderGone : {false, true}) {
    SCOPED_TRACE(folderGone);
    fs::remove_all(Action(50));
    for (const std::string& folder : {downloads, utilities}) fs::remove(folder + hashes_[0]);
    DownloadList list;
    Add(list, 0);
    Add(list, 1);
    Write(Action(50) + "/named/file0", contents_[0]);
    Write(Action(50) + "/named/file1", contents_[1]);
    // Before the script runs nothing is marked yet.
    manager_.KeepActionDownloadsInCache(50, UText("site"), list);
    EXPECT_EQ(Read(downloads + hashes_[0]), contents_[0]);
    if (folderGone) fs::remove_all(Action(50));
    list.At(0).utility = true;
    manager_.KeepActionDownloadsInCache(50, UText("site"), list);
    EXPECT_EQ(Read(utilities + hashes_[0]), contents_[0]);
    EXPECT_FALSE(fs::exists(downloads + hashes_[0])) << "one copy, among the utilities";
    EXPECT_EQ(Read(downloads + hashes_[1]), contents_[1]) << "an ordinary download stays where it was";
    EXPECT_FALSE(fs::exists(utilities + hashes_[1]));
    FileLocation found;
    ASSERT_TRUE(manager_.FindCachedFile(UText(hashes_[0]), UText("sha256"), found));
    EXPECT_EQ(found.NativePath(), utilities + hashes_[0]);
  }
}

}  // namespace
