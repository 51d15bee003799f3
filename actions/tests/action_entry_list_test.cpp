// The pending-download list, the action-lock state, the three-flag texts and the history rows
// of an action's state: checksums against bzip2's own block CRC (python3), the lock state read
// from a real settings file, and history rows read back with sqlite3.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "actions/action_entry_list.h"
#include "actions/action_history_db.h"
#include "actions/action_manager_state.h"
#include "actions/downloads/download_item.h"
#include "actions/tests/client_settings_root.h"
#include "testsupport/peer.h"

namespace {

constexpr std::int64_t kMinute = 60000000;

// The CRC the bzip2 format stores for a one-block stream of these bytes: the same CRC-32
// (0x04C11DB7, most significant bit first, preset and complemented) that the list keys on.
std::uint32_t Bzip2BlockCrc(const std::string& hex) {
  const std::string out = TestPeer::Run(
      "python3 -c \"import bz2,sys; d=bz2.compress(bytes.fromhex(sys.argv[1])); print(int.from_bytes(d[10:14],'big'))\" " +
      hex);
  return static_cast<std::uint32_t>(std::stoul(out));
}

DownloadList Downloads(std::initializer_list<std::pair<const char*, bool>> items) {
  DownloadList list;
  for (const auto& [hash, active] : items)
    list.AddNumbered(UText("http://127.0.0.1/x"), UText("10"), UText(std::string("sha1:") + hash), UText("x"), active,
                     false);
  return list;
}

class PendingList : public ::testing::Test {
 protected:
  void SetUp() override { list.Clear(); }
  ActionEntryList list;
};

TEST(DownloadHashChecksum, MatchesTheBzip2BlockCrc) {
  for (const char* hex : {"00", "ff", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
                          "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"}) {
    EXPECT_EQ(DownloadHashChecksum(UText(hex)), Bzip2BlockCrc(hex)) << hex;
  }
  // A bad digit ends the bytes before it.
  EXPECT_EQ(DownloadHashChecksum(UText("abcdzz12")), Bzip2BlockCrc("abcd"));
}

TEST_F(PendingList, EnteringMakesAnEntryPerCheckedDownloadAndOneForAStoppedRun) {
  const DownloadList stopped = Downloads({{"aa11", true}, {"bb22", true}, {"cc33", false}});
  list.AddAction(7, 10 * kMinute, stopped, 3, 1000);
  ASSERT_EQ(list.Entries().size(), 3u);
  // Newest first: the whole-action entry went in last.
  EXPECT_TRUE(list.Entries()[0].wholeAction);
  EXPECT_EQ(list.Entries()[0].hashChecksum, 0u);
  EXPECT_EQ(list.Entries()[1].hashChecksum, Bzip2BlockCrc("bb22"));
  EXPECT_EQ(list.Entries()[2].hashChecksum, Bzip2BlockCrc("aa11"));
  for (const PendingDownloadEntry& e : list.Entries()) {
    EXPECT_EQ(e.actionId, 7u);
    EXPECT_EQ(e.added, 1000);
    EXPECT_EQ(e.interval, 10 * kMinute);
    EXPECT_EQ(e.status, 3u);
  }
  // An action with entries already gets none more.
  list.AddAction(7, kMinute, stopped, 1, 2000);
  EXPECT_EQ(list.Entries().size(), 3u);

  // A run to the end of the list has no whole-action entry.
  list.AddAction(8, kMinute, Downloads({{"dd44", true}}), 0, 3000);
  ASSERT_EQ(list.Entries().size(), 4u);
  EXPECT_FALSE(list.Entries()[0].wholeAction);
  EXPECT_EQ(list.Entries()[0].actionId, 8u);
}

TEST_F(PendingList, PingsMarkEntriesForAnHourEitherSide) {
  list.AddAction(7, 10 * kMinute, Downloads({{"aa11", true}, {"bb22", true}}), 3, 1000);
  list.AddAction(9, 10 * kMinute, Downloads({{"bb22", true}}), 3, 1000);

  // "DownloadPing" for an action without entries changes nothing.
  list.MarkById(12345, 5000);
  EXPECT_FALSE(list.AnyFlagged());

  const std::int64_t mark = 100 * kMinute;
  list.MarkById(7, mark);
  std::size_t marked = 0;
  for (const PendingDownloadEntry& e : list.Entries()) {
    if (!e.available) continue;
    ++marked;
    EXPECT_EQ(e.actionId, 7u);
    EXPECT_EQ(e.interval, 6 * kAvailabilityBaseInterval);
    // Both window ends belong to it.
    EXPECT_TRUE(e.WindowHolds(mark - 60 * kMinute));
    EXPECT_TRUE(e.WindowHolds(mark + 60 * kMinute));
    EXPECT_FALSE(e.WindowHolds(mark - 60 * kMinute - 1));
    EXPECT_FALSE(e.WindowHolds(mark + 60 * kMinute + 1));
  }
  EXPECT_EQ(marked, 1u);

  // The checksum ping reaches every action that waits for those bytes, and no other entry.
  list.MarkByChecksum(Bzip2BlockCrc("aa11"), mark);
  for (const PendingDownloadEntry& e : list.Entries())
    EXPECT_EQ(e.available, e.actionId == 7) << e.actionId << " " << e.hashChecksum;
  list.MarkByChecksum(Bzip2BlockCrc("bb22"), mark);
  for (const PendingDownloadEntry& e : list.Entries()) EXPECT_TRUE(e.available);
}

TEST_F(PendingList, StatusRemovalAndRecheck) {
  list.AddAction(7, kMinute, Downloads({{"aa11", true}}), 0, 1);
  list.AddAction(8, kMinute, Downloads({{"bb22", true}}), 2, 1);
  EXPECT_EQ(list.StatusOf(7), 0u);
  EXPECT_EQ(list.StatusOf(8), 2u);
  EXPECT_EQ(list.StatusOf(99), kNoDownloadStatus);

  list.FlagAll();
  for (const PendingDownloadEntry& e : list.Entries()) EXPECT_TRUE(e.recheck);

  list.RemoveStatusZero();
  EXPECT_FALSE(list.HasEntryFor(7));
  EXPECT_TRUE(list.HasEntryFor(8));
  list.RemoveById(8);
  EXPECT_TRUE(list.Entries().empty());
}

TEST_F(PendingList, AfterReapingOnlyEntriesAPingMarkedStay) {
  list.AddAction(7, kMinute, Downloads({{"aa11", true}, {"bb22", true}, {"cc33", false}}), 3, 1);
  list.AddAction(8, kMinute, Downloads({{"bb22", true}}), 3, 1);
  list.AddAction(9, kMinute, Downloads({{"dd44", true}}), 3, 1);
  // The checksum ping marks the per-download entries of both actions waiting for bb22; the
  // id ping marks the first (newest) entry of action 9.
  list.MarkByChecksum(Bzip2BlockCrc("bb22"), 50 * kMinute);
  list.MarkById(9, 50 * kMinute);
  list.RemoveUnmarked();
  struct Left {
    std::uint64_t id;
    std::uint32_t checksum;
  };
  const Left expected[] = {{9, Bzip2BlockCrc("dd44")}, {8, Bzip2BlockCrc("bb22")}, {7, Bzip2BlockCrc("bb22")}};
  ASSERT_EQ(list.Entries().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(list.Entries()[i].actionId, expected[i].id) << i;
    EXPECT_EQ(list.Entries()[i].hashChecksum, expected[i].checksum) << i;
    EXPECT_FALSE(list.Entries()[i].wholeAction) << i;
  }
  // With nothing marked the list empties.
  list.Clear();
  list.AddAction(7, kMinute, Downloads({{"aa11", true}}), 3, 1);
  list.RemoveUnmarked();
  EXPECT_TRUE(list.Entries().empty());
}

TEST(ClientActionLock, ReadsTrueFalseAndDates) {
  const std::int64_t now = 1700000000LL * 1000000;
  struct Case {
    const char* value;
    bool locked;
  } cases[] = {
      {"true", true},
      {"false", false},
      {"\"Sat, 01 Jan 2000 00:00:00 +0000\"", false},
      {"\"Fri, 01 Jan 2100 00:00:00 +0000\"", true},
  };
  ::setenv("TVK_ROOT", client_settings_root::SettingsRoot().c_str(), 1);
  for (const Case& c : cases) {
    client_settings_root::UseClientSettings({{"__LockState", c.value}});
    EXPECT_EQ(IsClientActionLocked(now), c.locked) << c.value;
  }
  client_settings_root::UseClientSettings({});
  EXPECT_FALSE(IsClientActionLocked(now));
  ::unsetenv("TVK_ROOT");
}

TEST(ParseThreeFlags, AcceptsThreeBinaryItemsAndNothingAfter) {
  struct Case {
    const char* text;
    bool ok;
    bool first, second, third;
  } cases[] = {
      {"1,0,1", true, true, false, true},
      {"  0 ,\t1, 1", false, false, false, false},  // white space only before an item
      {" 0,\t1, 1", true, false, true, true},
      {"1,1", false, true, true, false},
      {"1,2,0", false, true, false, false},
      {"", false, false, false, false},
      // Nothing may follow the third item.
      {"1,0,1x", false, false, false, false},
      {"1,0,1,1", false, false, false, false},
      {"0,1,0 ", false, false, false, false},
      {"0,1,0\n", false, false, false, false},
  };
  for (const Case& c : cases) {
    ThreeFlags flags;
    EXPECT_EQ(ParseThreeFlags(UText(c.text), flags), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(flags.first, c.first) << c.text;
      EXPECT_EQ(flags.second, c.second) << c.text;
      EXPECT_EQ(flags.third, c.third) << c.text;
    }
  }
}

class QuietLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string&) override {}
};

TEST(ActionHistoryRows, StateRowsCountARunWhenNotActive) {
  char name[] = "/tmp/tvk_history_rows_XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  const std::string path = std::string(name) + "/ActionHistory.db";
  QuietLogger logger;
  ActionHistoryDB::ResetIntegrityCheck();
  // Nothing is written, and nothing fails, while no database is open.
  SharedActionHistory().reset();
  ActionHistory::RecordActionState(5, 1, 0, "Running", 1, 10);

  SharedActionHistory().reset(
      new ActionHistoryDB(ActionHistoryDB::Open(FileLocation::FromNativePath(path.c_str()), logger)));
  ActionHistory::RecordActionState(5, 1, 0, "Running", 2, 20000000);
  ActionHistory::RecordActionState(6, 3, 2, "Completed", 4, 30000000);
  SharedActionHistory().reset();
  EXPECT_EQ(TestPeer::Run("sqlite3 '" + path +
                          "' 'select ActionID,TotalActiveCount,ActiveCount,ChangeTime,Line,State from "
                          "ACTION_STATE_HISTORY order by ActionID'"),
            "5|2|0|20|2|Running\n6|3|2|30|4|Completed\n");
  std::filesystem::remove_all(name);
}

}  // namespace

namespace {

class CountingReportHooks final : public ActionReportHooks {
 public:
  void MarkActionStateDirty() override { ++marks; }
  std::string ReadActionResult(std::uint64_t) override { return {}; }
  int marks = 0;
};

TEST(ActionReportHooks, ChangesReachTheInstalledHooksAndAreKeptUntilThen) {
  ActionReportHooks::Install(nullptr);
  ActionManager::State().stateDirtyUnheard = false;
  ActionManager::MarkActionStateDirty();
  EXPECT_TRUE(ActionManager::State().stateDirtyUnheard);

  CountingReportHooks hooks;
  ActionReportHooks::Install(&hooks);
  EXPECT_EQ(hooks.marks, 1);
  EXPECT_FALSE(ActionManager::State().stateDirtyUnheard);
  ActionManager::MarkActionStateDirty();
  ActionManager::MarkActionStateDirty();
  ActionReportHooks::Install(nullptr);
  EXPECT_EQ(hooks.marks, 3);
}

TEST(ActionManagerState, LogoutDelayLastsSixtySeconds) {
  ActionManager::StartLogoutDelay(5000000);
  EXPECT_TRUE(ActionManager::State().logoutDelayActive);
  EXPECT_EQ(ActionManager::State().logoutDelayEnd, 65000000);
}

}  // namespace
