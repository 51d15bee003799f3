// The download manager's job slots over scripted jobs: which start goes where, reaping order,
// pauses and cancels, progress, and the removals and reset over real folders.
#include <gtest/gtest.h>

#include <filesystem>

#include "actions/downloads/tests/manager_test_support.h"
#include "platform/files/file_error.h"
#include "platform/files/stored_door.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace ManagerTests;
namespace fs = std::filesystem;

class DownloadSlots : public ManagerTest {};

std::string Find(const std::string& folder) {
  return TestPeer::Run("cd '" + folder + "' && find . -mindepth 1 | LC_ALL=C sort");
}

}  // namespace

TEST_F(DownloadSlots, ASmallSingleItemTakesTheExpressSlotWhenTheListIsFull) {
  EXPECT_FALSE(manager->IsBusy());
  EXPECT_TRUE(manager->HasFreeJobSlot());
  EXPECT_EQ(manager->StartDownload(1, UText("SiteA"), Items({"5000", "20"}), {}), DownloadStartResult::Started);
  EXPECT_TRUE(manager->IsBusy());
  EXPECT_FALSE(manager->HasFreeJobSlot());
  EXPECT_TRUE(fs::is_directory(Download("SiteA/1")));

  // With the list full, only an empty express slot and one small item will do.
  const struct {
    std::vector<const char*> sizes;
    const char* why;
  } refused[] = {
      {{"1000"}, "not below the threshold"},
      {{"4294967296"}, "high word set"},
      {{"10", "10"}, "two items"},
      {{"size unknown"}, "size is no number"},
  };
  for (const auto& c : refused)
    EXPECT_EQ(manager->StartDownload(2, UText("SiteA"), Items(c.sizes), {}), DownloadStartResult::NoFreeSlot) << c.why;
  EXPECT_FALSE(fs::exists(Download("SiteA/2")));

  EXPECT_EQ(manager->StartDownload(2, UText(""), Items({"999"}), {}), DownloadStartResult::Started);
  EXPECT_TRUE(fs::is_directory(Download("2")));
  EXPECT_EQ(manager->StartDownload(3, UText(""), Items({"1"}), {}), DownloadStartResult::NoFreeSlot);
  EXPECT_EQ(manager->itemCounts, (std::vector<std::uint32_t>{2, 1}));
  EXPECT_EQ(manager->FindJobThread(2)->ActionId(), 2u);
  EXPECT_EQ(manager->FindJobThread(1)->Folder().Text(), Download("SiteA/1"));
  EXPECT_FALSE(manager->FindJobThread(3));
}

// A site folder that takes no write starts nothing and is told once, however often it is asked;
// a name that climbs out of the area starts nothing either.
TEST_F(DownloadSlots, AFolderThatCannotBeMadeStartsNothing) {
  tree.Folder("storage/__Download/Blocked");
  const TestPeer::ImmutableFile pinned(Download("Blocked"));
  if (!pinned.Made()) GTEST_SKIP() << "no immutable folders here";
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(manager->StartDownload(4, UText("Blocked"), Items({"10"}), {}), DownloadStartResult::FolderFailed);
  EXPECT_EQ(manager->StartDownload(4, UText(".."), Items({"10"}), {}), DownloadStartResult::FolderFailed);
  EXPECT_FALSE(manager->IsBusy());
  EXPECT_TRUE(manager->jobs.empty());
  EXPECT_EQ(DoorLines(), std::vector<std::string>{Download("Blocked/4") +
                                                  " cannot be written (Operation not permitted): the agent goes on "
                                                  "without it."});
}

// What stands where an action's site folder goes is set aside by the rule, with its line, and
// the download starts.
TEST_F(DownloadSlots, AFileWhereTheSiteFolderGoesIsSetAside) {
  tree.Write("storage/__Download/Blocked", "a file where the site folder goes");
  EXPECT_EQ(manager->StartDownload(4, UText("Blocked"), Items({"10"}), {}), DownloadStartResult::Started);
  EXPECT_TRUE(fs::is_directory(Download("Blocked/4")));
  EXPECT_EQ(ScratchTree::Contents(Download("Blocked.bak")), "a file where the site folder goes");
  EXPECT_EQ(DoorLines(), std::vector<std::string>{Download("Blocked") + " was no folder: moved aside to " +
                                                  Download("Blocked.bak") + " and the folder made."});
}

TEST_F(DownloadSlots, ReapingTakesTheOldestFinishedListJobThenTheExpressOne) {
  manager->SetMaxJobs(2);
  for (std::uint64_t id : {11, 12}) ASSERT_EQ(manager->StartDownload(id, UText(), Items({"9999"}), {}), DownloadStartResult::Started);
  ASSERT_EQ(manager->StartDownload(13, UText(), Items({"5"}), {}), DownloadStartResult::Started);

  std::uint64_t reaped = 99;
  manager->ReapFinishedJob(reaped);
  EXPECT_EQ(reaped, 0u) << "nothing has finished";
  manager->Finish(13);
  manager->Finish(12);
  manager->Finish(11);
  std::vector<std::uint64_t> order;
  for (int i = 0; i < 4; ++i) {
    manager->ReapFinishedJob(reaped);
    order.push_back(reaped);
  }
  EXPECT_EQ(order, (std::vector<std::uint64_t>{11, 12, 13, 0}));
  EXPECT_FALSE(manager->IsBusy());
}

TEST_F(DownloadSlots, PausesAndCancelsReachTheJobsAndDeleteNothing) {
  ASSERT_EQ(manager->StartDownload(21, UText("S"), Items({"9999"}), {}), DownloadStartResult::Started);
  ASSERT_EQ(manager->StartDownload(22, UText("S"), Items({"9"}), {}), DownloadStartResult::Started);
  tree.Write("storage/__Download/S/21/partial", "abc");
  manager->PauseAllJobs();
  EXPECT_EQ(manager->Job(21).StopWord().load(), JobThread::Pause);
  EXPECT_EQ(manager->Job(22).StopWord().load(), JobThread::Pause);

  for (std::uint64_t id : {21, 22}) {
    manager->RemoveActionDownloads(id, UText("S"));
    EXPECT_EQ(manager->Job(id).StopWord().load(), JobThread::Cancel) << id;
  }
  EXPECT_EQ(Find(Download("S")), "./21\n./21/partial\n./22\n");
}

TEST_F(DownloadSlots, ProgressTakesTheRunningJobsCurrentBytes) {
  ASSERT_EQ(manager->StartDownload(31, UText(), Items({"9999"}), {}), DownloadStartResult::Started);
  manager->SetDownloadProgress(31, {100, 7, 900, 1});
  manager->Job(31).bytes = 55;
  DownloadProgressRecord got = manager->GetDownloadProgress(31);
  EXPECT_EQ(got.completedBytes, 100u);
  EXPECT_EQ(got.currentItemBytes, 55u);
  EXPECT_EQ(got.totalBytes, 900u);
  EXPECT_EQ(got.statusFlag, 1);

  manager->Finish(31);
  EXPECT_EQ(manager->GetDownloadProgress(31).currentItemBytes, 7u) << "a finished job is not asked";
  manager->ForgetActionDownloads(31, UText());
  got = manager->GetDownloadProgress(31);
  EXPECT_EQ(got.completedBytes + got.currentItemBytes + got.totalBytes + got.statusFlag, 0u);
  EXPECT_EQ(manager->GetDownloadProgress(32).totalBytes, 0u);
}

TEST_F(DownloadSlots, RemovalFindsTheActionUnderAnySiteFolder) {
  tree.Write("storage/__Download/SiteA/7/file", "x");
  tree.Write("storage/__Download/SiteA/7/named/file", "x");
  tree.Write("storage/__Download/SiteB/7/file", "x");
  tree.Write("storage/__Download/SiteB/8/file", "x");
  tree.Write("storage/__Download/7", "a plain file named like the action");
  tree.Folder("outside/7");
  tree.Link("storage/__Download/Linked", tree.At("outside"));
  // The named folder is there: only it goes.
  manager->RemoveActionDownloads(7, UText("SiteB"));
  EXPECT_EQ(Find(Download("")), "./7\n./Linked\n./SiteA\n./SiteA/7\n./SiteA/7/file\n./SiteA/7/named\n./SiteA/7/named/file\n"
                                "./SiteB\n./SiteB/8\n./SiteB/8/file\n");
  tree.Write("storage/__Download/SiteB/7/file", "x");
  manager->RemoveActionDownloads(7, UText("NoSuchSite"));
  EXPECT_EQ(Find(Download("")), "./7\n./Linked\n./SiteA\n./SiteB\n./SiteB/8\n./SiteB/8/file\n");
  EXPECT_TRUE(fs::is_directory(tree.At("outside/7"))) << "a linked site folder is not walked into";
}

// The removals name the download area's row: a root elsewhere is no path of it, and nothing
// there is deleted.
TEST_F(DownloadSlots, NothingOutsideTheStorageFolderIsDeleted) {
  tree.Write("elsewhere/__Download/9/file", "x");
  manager->SetDownloadRoot(FileLocation(tree.At("elsewhere/__Download")));
  EXPECT_THROW(manager->RemoveActionDownloads(9, UText()), StoredRowMismatch);
  manager->ClearFailureMarker(9, UText());
  EXPECT_TRUE(fs::exists(tree.At("elsewhere/__Download/9/file")));
}

TEST_F(DownloadSlots, ResetKeepsOnlyTheFoldersOfTheJobsThatRan) {
  ASSERT_EQ(manager->StartDownload(5, UText("S"), Items({"9999"}), {}), DownloadStartResult::Started);
  ASSERT_EQ(manager->StartDownload(6, UText("T"), Items({"1"}), {}), DownloadStartResult::Started);
  tree.Write("storage/__Download/stray", "x");
  tree.Write("storage/__Download/S/5/part", "x");
  tree.Write("storage/__Download/S/55/part", "x");
  tree.Write("storage/__Download/S/loose", "x");
  tree.Write("storage/__Download/T/6/part", "x");
  tree.Write("storage/__Download/T/5/part", "x");
  tree.Folder("outside/keep");
  tree.Link("storage/__Download/Linked", tree.At("outside"));
  manager->ResetDownloads();
  EXPECT_FALSE(manager->IsBusy());
  EXPECT_EQ(manager->Job(5).StopWord().load(), JobThread::Cancel);
  EXPECT_EQ(manager->Job(6).StopWord().load(), JobThread::Cancel);
  EXPECT_TRUE(manager->Job(5).IsFinished());
  // The names of the jobs that ran are kept under every site folder.
  EXPECT_EQ(Find(Download("")), "./S\n./S/5\n./S/5/part\n./T\n./T/5\n./T/5/part\n./T/6\n./T/6/part\n");
  EXPECT_TRUE(fs::is_directory(tree.At("outside/keep")));
}

TEST_F(DownloadSlots, RelaySelectCancelsTheListJobsOfTheChangedPath) {
  manager->SetMaxJobs(3);
  for (std::uint64_t id : {41, 42, 43}) ASSERT_EQ(manager->StartDownload(id, UText(), Items({"9999"}), {}), DownloadStartResult::Started);
  ASSERT_EQ(manager->StartDownload(44, UText(), Items({"3"}), {}), DownloadStartResult::Started);
  manager->Job(42).MakeDirect(true);
  manager->Job(44).MakeDirect(true);

  manager->CancelDownloadsAfterRelaySelect(true);
  EXPECT_EQ(manager->Job(42).StopWord().load(), JobThread::Cancel);
  EXPECT_EQ(manager->Job(44).StopWord().load(), JobThread::None) << "the express slot is left alone";
  EXPECT_EQ(manager->Job(41).StopWord().load(), JobThread::None);
  manager->CancelDownloadsAfterRelaySelect(false);
  EXPECT_EQ(manager->Job(41).StopWord().load(), JobThread::Cancel);
  EXPECT_EQ(manager->Job(43).StopWord().load(), JobThread::Cancel);
  EXPECT_EQ(manager->lines,
            (std::vector<std::string>{
                "The direct download (Action 42) was canceled after Relay Select: the address connected to the relay "
                "is changed.",
                "The download from Relay (Action 41) was canceled after Relay Select: the relay is changed.",
                "The download from Relay (Action 43) was canceled after Relay Select: the relay is changed."}));
}

TEST_F(DownloadSlots, CacheFoldersAreMadeInOrderAndWhatStandsInTheirPlaceIsSetAside) {
  EXPECT_EQ(manager->SetFolders(FileLocation(storage + "/__Cache")).Text(), storage + "/__Cache/Downloads");
  EXPECT_EQ(manager->UtilitiesCacheFolder().Text(), storage + "/__Cache/Utilities");
  EXPECT_EQ(manager->SetPeerCacheFolder(FileLocation(storage + "/__PeerCache")).PeerCacheFolder().Text(),
            storage + "/__PeerCache");
  EXPECT_EQ(Find(storage), "./__Cache\n./__Cache/Downloads\n./__Cache/Utilities\n./__Download\n./__PeerCache\n");
  EXPECT_EQ(manager->SetFolders(FileLocation(storage + "/__Cache")).Text(), storage + "/__Cache/Downloads")
      << "existing folders are kept";
  EXPECT_TRUE(manager->lines.empty());
  EXPECT_TRUE(DoorLines().empty());
  fs::remove(storage + "/__Cache/Utilities");
  tree.Write("storage/__Cache/Utilities", "in the way");
  EXPECT_EQ(manager->SetFolders(FileLocation(storage + "/__Cache")).Text(), storage + "/__Cache/Downloads");
  EXPECT_TRUE(fs::is_directory(storage + "/__Cache/Utilities"));
  EXPECT_EQ(ScratchTree::Contents(storage + "/__Cache/Utilities.bak"), "in the way");
  EXPECT_EQ(DoorLines(), std::vector<std::string>{storage + "/__Cache/Utilities was no folder: moved aside to " +
                                                  storage + "/__Cache/Utilities.bak and the folder made."});
  EXPECT_TRUE(manager->lines.empty());
  // Cache folders that cannot be made in a pinned cache folder: each is told with a line and the
  // downloads go on without it; a peer cache whose place cannot be cleared is left out with a line.
  fs::remove_all(storage + "/__Cache/Utilities");
  fs::remove_all(storage + "/__Cache/Downloads");
  const TestPeer::ImmutableFile pinned(storage + "/__Cache");
  if (!pinned.Made()) GTEST_SKIP() << "no immutable folders here";
  EXPECT_NO_THROW(manager->SetFolders(FileLocation(storage + "/__Cache")));
  ASSERT_EQ(manager->lines.size(), 2u);
  EXPECT_EQ(manager->lines[0].rfind("The download cache " + storage + "/__Cache/Utilities cannot be prepared (", 0), 0u)
      << manager->lines[0];
  EXPECT_EQ(manager->lines[1].rfind("The download cache " + storage + "/__Cache/Downloads cannot be prepared (", 0), 0u)
      << manager->lines[1];
  manager->lines.clear();
  fs::remove_all(storage + "/__PeerCache");
  tree.Write("storage/__PeerCache", "a file");
  const TestPeer::ImmutableFile pinnedPeer(storage + "/__PeerCache");
  EXPECT_TRUE(manager->SetPeerCacheFolder(FileLocation(storage + "/__PeerCache")).PeerCacheFolder().IsEmpty());
  ASSERT_EQ(manager->lines.size(), 1u);
  EXPECT_EQ(manager->lines[0].rfind("The peer cache " + storage + "/__PeerCache cannot be prepared (", 0), 0u)
      << manager->lines[0];
  EXPECT_FALSE(manager->OfferToPeers(FileLocation(storage + "/__Cache/Utilities.bak"), UText("ab12"), true));
  FileLocation found;
  EXPECT_FALSE(manager->FindCachedFile(UText("ab12"), UText("sha1"), found));
}

TEST_F(DownloadSlots, StartUpLaysOutTheFoldersAndLoadsThePlugins) {
  tree.Write("storage/__DebugDownload/site/9/copy", "x");
  tree.Write("storage/__Download/4/0", "A");
  tree.Write("storage/__Plugins/plugin_x", "{}");
  for (bool keep : {true, false}) {
    ScriptedManager fresh;
    fresh.PluginManager().SetLogWriter([&](UText line) { fresh.lines.push_back(line.ToStdString()); });
    fresh.SetUpFolders(FileLocation(storage), keep);
    EXPECT_FALSE(fresh.IsFolderUnavailable());
    EXPECT_EQ(fresh.DownloadFolder().Text(), storage + "/__Download");
    EXPECT_EQ(fs::exists(storage + "/__DebugDownload/site/9/copy"), keep);
    EXPECT_EQ(fresh.lines.size(), 3u) << "the one descriptor was tried";
  }
  EXPECT_EQ(Find(storage), "./__Cache\n./__Cache/Downloads\n./__Cache/Utilities\n./__Download\n./__Download/4\n"
                           "./__Download/4/0\n./__PeerCache\n./__Plugins\n./__Plugins/plugin_x\n");
}
