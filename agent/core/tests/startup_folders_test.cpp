/*
 * Checks what the agent requires of its storage at start: a lock that admits one agent at a time,
 * folders that can be made and written, and site data it has access to. The lock and the access
 * check need a process of their own, so disabled tests serve as child programs: the parent
 * prepares the folders, runs one by name and reads its exit status, error output and event log.
 */
#include "agent/core/startup_folders.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "agent/core/event_message_log.h"
#include "agent/core/tests/core_test_support.h"
#include "platform/files/storage_locations.h"
#include "testsupport/immutable_file.h"
#include "testsupport/peer.h"

namespace {

using namespace CoreTests;

class StartupFoldersTest : public CoreTest {};

// The file whose access rights decide the check for a site.
std::string SiteDataOf(const std::string& site) { return DataFolder() + "/" + site + "/__Local/SiteData"; }

// Root passes every permission check; the check runs in a child that is not root then.
std::string AsUnprivileged() {
  // Without root the test already runs under ordinary permission checks, and an empty prefix
  // starts the child as it is.
  if (::geteuid() != 0) return "";
  return "setpriv --reuid=65534 --regid=65534 --clear-groups";
}

// Opens the tree to the unprivileged child.
void OpenUp(const std::string& path) {
  for (auto at = std::filesystem::path(path); at.string().size() >= Root().size(); at = at.parent_path())
    ::chmod(at.c_str(), 0777);
}

}  // namespace

// The DISABLED_ prefix keeps GoogleTest from running this in a normal pass. It is a plain TEST, so
// no fixture prepares the folders again, and it exits with 3 on refusal because a failed
// GoogleTest run ends with 1.
TEST(StartupFoldersChild, DISABLED_TakeLock) {
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  std::exit(TakeSingleInstanceLock() ? 0 : 3);
}

TEST(StartupFoldersChild, DISABLED_CheckAccess) {
  StorageLocations::SetStorageLocation(FileLocation(StorageFolder()));
  // Set up before the check, so that the reasons for a refusal reach the event log the parent
  // reads.
  ConfigureEventMessageLog();
  std::exit(CheckAccessPrivileges() ? 0 : 3);
}

TEST_F(StartupFoldersTest, ASecondAgentOnTheSameStorageIsTurnedAway) {
  // This process holds the lock while the child tries, so the refusal comes from a second process
  // and not from a second call.
  ASSERT_TRUE(TakeSingleInstanceLock());
  const ChildResult second = RunChild("StartupFoldersChild.DISABLED_TakeLock");
  EXPECT_EQ(second.status, 3);
  EXPECT_EQ(second.err, "TVKClient is already running.\n");
  ReleaseSingleInstanceLock();

  // Once released, the lock can be taken by another process. The two lock files stay behind, so
  // their existence alone does not mean that an agent is running.
  const ChildResult after = RunChild("StartupFoldersChild.DISABLED_TakeLock");
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_TRUE(Exists(StorageFolder() + "/.TVKClientRunning.write"));
  EXPECT_TRUE(Exists(StorageFolder() + "/.TVKClientRunning.read"));
}

// Only a refused permission counts as not writable: an empty location and a path in a folder that
// does not exist both pass. A missing file is tried by making and deleting it, and a present one
// keeps its content.
TEST_F(StartupFoldersTest, CanWriteFileOnlyFailsOnPermission) {
  EXPECT_TRUE(CanWriteFile(FileLocation()));
  const std::string missing = Root() + "/scratch/missing.txt";
  std::filesystem::create_directories(Root() + "/scratch");
  EXPECT_TRUE(CanWriteFile(FileLocation(missing)));
  EXPECT_FALSE(Exists(missing)) << "the probe file is deleted again";
  EXPECT_TRUE(CanWriteFile(FileLocation(Root() + "/no-such-folder/file")));
  WriteFile(Root() + "/scratch/present.txt", "kept");
  EXPECT_TRUE(CanWriteFile(FileLocation(Root() + "/scratch/present.txt")));
  EXPECT_EQ(ReadFile(Root() + "/scratch/present.txt"), "kept");
}

TEST_F(StartupFoldersTest, AMissingDataFolderIsMadeAndChecked) {
  std::filesystem::remove_all(DataFolder());
  // The check makes the missing folders itself; the empty entry in the list below stands for the
  // data folder.
  EXPECT_TRUE(CheckStorageWritable());
  for (const char* folder : {"", "/__Global", "/__Global/Logs", "/__Global/RelayChain"})
    EXPECT_TRUE(std::filesystem::is_directory(DataFolder() + folder)) << folder;
}

// What takes no write at all (immutable, on a read-only mount) is no requirement of the start:
// the log tells a day log of its own on standard error, a site's load tells its folder.
TEST_F(StartupFoldersTest, APinnedDayLogOrSiteFolderIsNoRequirement) {
  std::filesystem::remove_all(DataFolder());
  // Makes the folders first, as the log file below needs its folder.
  ASSERT_TRUE(CheckStorageWritable());
  const std::string log = LogsFolder() + "/" + CoreTests::DateText("%Y%m%d") + ".log";
  WriteFile(log, "");
  const std::string local = DataFolder() + "/site-a/__Local";
  std::filesystem::create_directories(local);
  // Pinned last, because an immutable folder takes no new entries and an immutable file no writes.
  const TestPeer::ImmutableFile pinnedLog(log), pinnedLocal(local);
  // Setting the immutable flag takes a privilege and a file system that supports it, so the test
  // is skipped where either is lacking.
  if (!pinnedLog.Made() || !pinnedLocal.Made()) GTEST_SKIP() << "chattr +i is refused here";
  // An immutable folder refuses a write with EPERM, where plain permission bits would give EACCES;
  // 0 means the folder is not pinned.
  EXPECT_EQ(PinnedFolderError(FileLocation(local)), EPERM);
  EXPECT_EQ(PinnedFolderError(FileLocation(DataFolder())), 0);
  EXPECT_TRUE(CheckStorageWritable());
  EXPECT_TRUE(std::filesystem::is_directory(local)) << "a pinned folder stays where it is";
}

TEST_F(StartupFoldersTest, AReadOnlySiteDataFileFailsTheCheck) {
  // As root with no way to drop it, the read-only case would pass the check and the test would
  // prove nothing.
  if (::geteuid() == 0 && !TestPeer::Available("setpriv")) GTEST_SKIP() << "setpriv is needed to drop root";
  struct Case {
    const char* name;
    const char* readOnlySite;
    bool passes;
  } cases[] = {
      {"every site writable", nullptr, true},
      {"a site's SiteData read-only", "site-b", false},
      {"a reserved folder is never checked", "__Download", true},
  };
  // Each case starts from new folders and logs, so neither a mode nor a message is left over from
  // the case before.
  for (const Case& c : cases) {
    std::filesystem::remove_all(DataFolder());
    RemoveLogs();
    for (const char* site : {"site-a", "site-b", "__Download"}) WriteFile(SiteDataOf(site), "data");
    OpenUp(LogsFolder());
    for (const char* site : {"site-a", "site-b", "__Download"}) {
      OpenUp(SiteDataOf(site));
      ::chmod(SiteDataOf(site).c_str(), 0666);
    }
    // Has to follow the loop, which makes the file writable again for all three sites.
    if (c.readOnlySite) ::chmod(SiteDataOf(c.readOnlySite).c_str(), 0444);
    UseEventLog(10);
    // The child runs as another user and has to be able to write the log that this process
    // created.
    OpenUp(EventLogPath());
    ::chmod(Root().c_str(), 0755);
    const ChildResult child = RunChild("StartupFoldersChild.DISABLED_CheckAccess", {}, AsUnprivileged());
    EXPECT_EQ(child.status, c.passes ? 0 : 3) << c.name << child.out << child.err;
    const std::string events = ReadFile(EventLogPath());
    // Names site-b because that is the one site expected to fail; another failing case would need
    // its own path here.
    const std::string notWritable = "DebugMessage Directory is not writable:  " + SiteDataOf("site-b") + " \n";
    // Compared in both directions: the message must appear when the check fails and be absent when
    // it passes.
    EXPECT_EQ(events.find(notWritable) != std::string::npos, !c.passes) << c.name << events;
    EXPECT_EQ(events.find("Vantor needs a minimal set of access privileges to operate. \n") != std::string::npos,
              !c.passes)
        << c.name;
  }
}
