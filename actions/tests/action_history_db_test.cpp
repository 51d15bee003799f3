// The history and user-settings databases as real files in a temporary folder, read back with
// the sqlite3 program.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <sys/mount.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <fstream>
#include <set>

#include "actions/action_history_db.h"
#include "actions/action_manager_state.h"
#include "actions/user_settings_db.h"
#include "agent/core/clock_shift_tracker.h"
#include "platform/files/file_location.h"
#include "platform/files/storage_locations.h"
#include "sites/tests/site_test_support.h"
#include "testsupport/peer.h"
#include "testsupport/small_disk.h"
#include "uichannel/messages/ui_message_queue.h"

namespace {

class RecordingLogger : public ActionHistoryLogger {
 public:
  void Log(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class HistoryFile : public ::testing::Test {
 public:
  void SetUp() override {
    char name[] = "/tmp/tvk_history_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
    // Where the agent keeps it: setting a damaged file aside goes by its row.
    StorageLocations::SetStorageLocation(FileLocation(folder_));
    std::filesystem::create_directories(folder_ + "/__TVKData/__Global");
    path_ = folder_ + "/__TVKData/__Global/ActionHistory.db";
    ActionHistoryDB::ResetIntegrityCheck();
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  ActionHistoryDB Open() { return ActionHistoryDB::Open(FileLocation::FromNativePath(path_.c_str()), logger_); }
  std::string Sql(const std::string& sql, const std::string& file = "") {
    return TestPeer::Run("sqlite3 '" + (file.empty() ? path_ : file) + "' \"" + sql + "\" 2>&1");
  }
  std::string ReadAll(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string folder_;
  std::string path_;
  RecordingLogger logger_;
};

// The statements a new file is made with, as SQLite keeps them.
const char kSchema[] =
    "CREATE TABLE ACTION_HISTORY (     ActionID          INTEGER NOT NULL PRIMARY KEY,      IssuerName        TEXT "
    "   NOT NULL,     IssuedTime        INTEGER NOT NULL,     ActionName        TEXT    NOT NULL,     Script       "
    "     TEXT    NOT NULL,     ScriptType        TEXT    NOT NULL,     HadUserInterface  INTEGER NOT NULL,     "
    "Trivial           INTEGER NOT NULL,     IsOffer           INTEGER NOT NULL DEFAULT 0,     IsGroup           "
    "INTEGER NOT NULL DEFAULT 0,     SubIDs            TEXT    NOT NULL DEFAULT '',     MetaData          TEXT    "
    "NOT NULL DEFAULT '' );\n"
    "CREATE TABLE ACTION_USER_RESPONSE_HISTORY (     ActionID          INTEGER NOT NULL,     TotalActiveCount  "
    "INTEGER NOT NULL,     Response          INTEGER NOT NULL,     UserName          TEXT    NOT NULL  );\n"
    "CREATE TABLE ACTION_STATE_HISTORY (     ActionID          INTEGER NOT NULL,     TotalActiveCount  INTEGER NOT "
    "NULL,     ActiveCount       INTEGER NOT NULL,     ChangeTime        INTEGER NOT NULL,     Line              "
    "INTEGER NOT NULL,     State             TEXT    NOT NULL  );\n"
    "CREATE TABLE OFFERS (     OfferID        INTEGER NOT NULL,     UserName       TEXT    NOT NULL,     Hidden    "
    "     INTEGER NOT NULL  );\n"
    "CREATE UNIQUE INDEX ix_pkoffers on OFFERS ( OfferID, UserName );\n"
    "CREATE UNIQUE INDEX ix_pkuser on ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount );\n"
    "CREATE UNIQUE INDEX ix_pkstate on ACTION_STATE_HISTORY ( ActionID, TotalActiveCount );\n"
    "CREATE INDEX ix_pktime on ACTION_HISTORY ( IssuedTime );\n";

TEST_F(HistoryFile, NewFileGetsEveryTableIndexAndVersionFour) {
  Open();
  EXPECT_EQ(Sql(".schema"), kSchema);
  EXPECT_EQ(Sql("pragma user_version"), "4\n");
  // Opening again changes nothing; a higher version is written back as 4.
  Sql("pragma user_version = 9");
  Open();
  EXPECT_EQ(Sql(".schema"), kSchema);
  EXPECT_EQ(Sql("pragma user_version"), "4\n");
}

TEST_F(HistoryFile, OlderFileGetsOnlyTheMissingColumns) {
  struct Case {
    const char* columns;  // beyond the eight every version has
    const char* expected;
  } cases[] = {
      {", IsGroup INTEGER NOT NULL DEFAULT 0, SubIDs TEXT NOT NULL DEFAULT ''", "IsGroup|SubIDs|IsOffer|MetaData"},
      {", IsOffer INTEGER NOT NULL DEFAULT 0, MetaData TEXT NOT NULL DEFAULT ''", "IsOffer|MetaData|IsGroup|SubIDs"},
      {"", "IsOffer|IsGroup|SubIDs|MetaData"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.columns);
    std::filesystem::remove(path_);
    Sql(std::string("create table ACTION_HISTORY (ActionID INTEGER NOT NULL PRIMARY KEY, IssuerName TEXT NOT NULL, "
                    "IssuedTime INTEGER NOT NULL, ActionName TEXT NOT NULL, Script TEXT NOT NULL, ScriptType TEXT "
                    "NOT NULL, HadUserInterface INTEGER NOT NULL, Trivial INTEGER NOT NULL") +
        c.columns + "); insert into ACTION_HISTORY (ActionID, IssuerName, IssuedTime, ActionName, Script, ScriptType, "
                    "HadUserInterface, Trivial) values (7, 'op', 5, 'n', 's', 't', 1, 0); pragma user_version = 2;");
    ActionHistoryDB db = Open();
    EXPECT_EQ(Sql("select group_concat(name, '|') from pragma_table_info('ACTION_HISTORY') where cid >= 8"),
              std::string(c.expected) + "\n");
    EXPECT_EQ(Sql("select ActionID, IsOffer, IsGroup, SubIDs, MetaData from ACTION_HISTORY"), "7|0|0||\n");
    EXPECT_EQ(Sql("pragma user_version"), "4\n");
  }
}

TEST_F(HistoryFile, DamagedFileIsMovedAsideWithTheCorruptionLine) {
  struct Case {
    const char* name;
    std::function<void(HistoryFile&)> damage;
  } cases[] = {
      {"junk", [](HistoryFile& f) { std::ofstream(f.path_, std::ios::binary) << std::string(3000, 'J'); }},
      {"zeroed page",
       [](HistoryFile& f) {
         {
           ActionHistoryDB db = f.Open();
           for (int i = 0; i < 400; ++i)
             db.StoreAction(i, std::string(200, 'x'), i * 1000000LL, "n", "s", "t", false, false, false, false, "", "");
         }
         TestPeer::Run("dd if=/dev/zero of='" + f.path_ + "' bs=4096 seek=3 count=1 conv=notrunc 2>/dev/null");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + ".bak");
    c.damage(*this);
    ActionHistoryDB::ResetIntegrityCheck();
    logger_.lines.clear();
    const std::string before = ReadAll(path_);
    ActionHistoryDB db = Open();
    ASSERT_EQ(logger_.lines.size(), 1u);
    EXPECT_EQ(logger_.lines[0].rfind("Action history is corrupted, backing up and resetting action history: ", 0), 0u)
        << logger_.lines[0];
    EXPECT_EQ(ReadAll(path_ + ".bak"), before);
    EXPECT_EQ(Sql(".schema"), kSchema);
    EXPECT_EQ(Sql("select count(*) from ACTION_HISTORY"), "0\n");
  }
}

TEST_F(HistoryFile, SoundFileIsCheckedOnceAndKept) {
  Open().StoreAction(1, "op", 0, "n", "s", "t", false, false, false, false, "", "");
  Open();
  EXPECT_TRUE(logger_.lines.empty());
  EXPECT_FALSE(std::filesystem::exists(path_ + ".bak"));
  EXPECT_EQ(Sql("select count(*) from ACTION_HISTORY"), "1\n");
}

TEST_F(HistoryFile, AFolderInTheFilesPlaceGoesAsideAndAnEmptyHistoryOpens) {
  // A folder where the file should be is no history SQLite could open: it goes aside by the
  // stored things' rule, with what it holds, and the history is made anew.
  std::filesystem::create_directories(path_ + "/inside");
  Open().StoreAction(1, "op", 0, "n", "s", "t", false, false, false, false, "", "");
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
  EXPECT_TRUE(std::filesystem::is_directory(path_ + ".bak/inside"));
  EXPECT_EQ(Sql("select count(*) from ACTION_HISTORY"), "1\n");
  EXPECT_TRUE(logger_.lines.empty()) << "the rule's own line tells it, not the history's corruption line";
}

TEST_F(HistoryFile, FileThatCannotBeOpenedFailsAndStaysInPlace) {
  // A file whose folder is gone: SQLite cannot open it, which says nothing of contents.
  const std::string unopenable = path_ + ".missing/ActionHistory.db";
  EXPECT_THROW(ActionHistoryDB::Open(FileLocation(unopenable), logger_), SQLite::Error);
  EXPECT_FALSE(std::filesystem::exists(unopenable + ".bak"));
  EXPECT_TRUE(logger_.lines.empty());
}

TEST_F(HistoryFile, UISessionLoggerQueuesTheCorruptionLineForTheLog) {
  std::ofstream(path_, std::ios::binary) << std::string(3000, 'J');
  UIMessageQueue sessionQueue;
  IOManActionHistoryLogger logger(sessionQueue);
  ActionHistoryDB::Open(FileLocation::FromNativePath(path_.c_str()), logger);
  UIDataHolder message;
  ASSERT_TRUE(sessionQueue.Pop(message));
  const UILogData& line = UIDataCast<UILogData>(*message);
  EXPECT_EQ(line.text.AsUText().ToStdString().rfind("Action history is corrupted, backing up and resetting action history: ", 0),
            0u);
  EXPECT_FALSE(line.debug);
  EXPECT_FALSE(sessionQueue.Pop(message));
  EXPECT_TRUE(std::filesystem::exists(path_ + ".bak"));
}

// The agent's start-up step over the process's storage folder. It reads the agent's settings
// and clock, which stay with the process, so each case runs in a child of its own.
class StartupHistory : public SiteTests::StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    ActionHistoryDB::ResetIntegrityCheck();
  }
  // Exits 0 when `check` holds after the start-up step.
  static void RunStartup(const std::function<bool()>& check) {
    SharedActionHistory().reset();
    ActionHistory::OpenAndPurge();
    std::_Exit(check() ? 0 : 1);
  }
};

TEST_F(StartupHistory, OpensTheSharedHistoryAndPurgesPastTheKeptDays) {
  std::filesystem::create_directories(StorageLocations::GlobalFolder().NativePath());
  const std::int64_t now = SystemTimeMicroseconds();  // no clock shift is stored
  constexpr std::int64_t kDay = 86400000000;
  {
    RecordingLogger logger;
    ActionHistoryDB db = ActionHistoryDB::Open(ActionHistoryDatabaseLocation(), logger);
    db.StoreAction(1, "op", now - 400 * kDay, "old", "s", "t", false, false, false, false, "", "");
    db.StoreAction(2, "op", now - 300 * kDay, "kept", "s", "t", false, false, false, false, "", "");
  }
  EXPECT_EXIT(RunStartup([] {
                ActionHistoryState state;
                return SharedActionHistory() != nullptr && !SharedActionHistory()->ReadActionState(1, 1, state) &&
                       SharedActionHistory()->ReadActionState(2, 1, state);
              }),
              ::testing::ExitedWithCode(0), "");
}

// The daily purge of the shared connection: due a day after the last purge, the start-up's
// included; a clock set back starts the day again from the earlier time.
TEST_F(StartupHistory, TheSharedHistoryIsPurgedAgainOnceADay) {
  std::filesystem::create_directories(StorageLocations::GlobalFolder().NativePath());
  constexpr std::int64_t kDay = 86400000000, kHour = 3600000000;
  const std::int64_t start = 1800000000ll * 1000000;
  OpenSharedActionHistory(start, 1);
  ASSERT_NE(SharedActionHistory(), nullptr);
  struct Step {
    std::int64_t at;
    bool due;
  } steps[] = {{start + 23 * kHour, false}, {start + kDay, true},        {start + kDay + 23 * kHour, false},
               {start + 2 * kDay, true},     {start + kDay, false},       {start + 2 * kDay - kHour, false},
               {start + 2 * kDay, true}};
  for (const Step& step : steps) {
    // An action issued a day and a moment before the step, one issued at the step.
    SharedActionHistory()->StoreAction(1, "op", step.at - kDay - 1000000, "old", "s", "t", false, false, false, false,
                                       "", "");
    SharedActionHistory()->StoreAction(2, "op", step.at, "new", "s", "t", false, false, false, false, "", "");
    EXPECT_EQ(PurgeSharedActionHistoryWhenDue(step.at, 1), step.due) << (step.at - start) / kHour;
    ActionHistoryState state;
    EXPECT_EQ(SharedActionHistory()->ReadActionState(1, 1, state), !step.due) << (step.at - start) / kHour;
    EXPECT_TRUE(SharedActionHistory()->ReadActionState(2, 1, state));
  }
  SharedActionHistory().reset();
  EXPECT_FALSE(PurgeSharedActionHistoryWhenDue(start + 10 * kDay, 1));
}

TEST_F(StartupHistory, WithoutItsFolderTheAgentGoesOnWithoutAHistory) {
  EXPECT_EXIT(RunStartup([] { return SharedActionHistory() == nullptr; }), ::testing::ExitedWithCode(0), "");
}

// The signed script carries a secret setting's value in clear: the history holds it masked,
// also in a row an older agent stored before it masked, and the file keeps no copy of it.
TEST_F(HistoryFile, AScriptsSecretSettingValueIsStoredMaskedAndNoClearCopyStays) {
  const std::string secret = "Relay-pass-4417";
  const std::string script =
      "folder create /tmp/x\nsetting \"_TVKClient_SecureRegistration\"=\"" + secret + "\" on \"{now}\" for client\n";
  const std::string masked =
      "folder create /tmp/x\nsetting \"_TVKClient_SecureRegistration\"=\"********\" on \"{now}\" for client\n";
  {
    ActionHistoryDB db = Open();
    db.StoreAction(1, "op", 0, "new", script, "ActionScript", false, false, false, false, "", "");
    ActionHistoryState state;
    ASSERT_TRUE(db.ReadActionState(1, 0, state));
    EXPECT_EQ(state.Script, masked);
  }
  // As an older agent stored it, with a few rows of other scripts around it (the statement in
  // the shell's double quotes).
  std::string quoted;
  for (const char c : script) quoted += c == '"' ? std::string("\\\"") : std::string(1, c);
  for (int id = 2; id <= 4; ++id)
    EXPECT_EQ(Sql("insert into ACTION_HISTORY (ActionID, IssuerName, IssuedTime, ActionName, Script, ScriptType, "
                  "HadUserInterface, Trivial) values (" +
                  std::to_string(id) + ", 'op', 0, 'old', '" + (id == 3 ? quoted : "folder create /tmp/y") +
                  "', 'ActionScript', 0, 0)"),
              "");
  ASSERT_NE(ReadAll(path_).find(secret), std::string::npos);
  {
    ActionHistoryDB db = Open();
    db.MaskStoredScripts();
    ActionHistoryState state;
    ASSERT_TRUE(db.ReadActionState(3, 0, state));
    EXPECT_EQ(state.Script, masked);
    ASSERT_TRUE(db.ReadActionState(2, 0, state));
    EXPECT_EQ(state.Script, "folder create /tmp/y");
    db.MaskStoredScripts();
  }
  EXPECT_EQ(Sql("select count(*) from ACTION_HISTORY"), "4\n");
  EXPECT_EQ(ReadAll(path_).find(secret), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path_ + "-journal"));
}

TEST_F(HistoryFile, WritesReplaceTheirRowAndStoreSeconds) {
  ActionHistoryDB db = Open();
  db.StoreAction(42, "first", 1999999, "a", "s1", "ActionScript", true, false, false, false, "", "");
  db.StoreAction(42, "op", 7654321, "name, with comma", "script", "ActionScript", false, true, true, true, "1,2",
                 "meta");
  db.StoreActionState(42, 3, 1, 5000000, 4, "Running");
  db.StoreActionState(42, 3, 2, 6000000, 9, "Completed");
  db.RecordUserResponse(42, 3, 0, "alice");
  db.RecordUserResponse(42, 3, 1, "bob");
  db.SetOfferHidden(5, "alice", 0);
  db.SetOfferHidden(5, "alice", 1);
  db.SetOfferHidden(5, "bob", 0);
  EXPECT_EQ(Sql("select * from ACTION_HISTORY"), "42|op|7|name, with comma|script|ActionScript|0|1|1|1|1,2|meta\n");
  EXPECT_EQ(Sql("select * from ACTION_STATE_HISTORY"), "42|3|2|6|9|Completed\n");
  EXPECT_EQ(Sql("select * from ACTION_USER_RESPONSE_HISTORY"), "42|3|1|bob\n");
  EXPECT_EQ(Sql("select * from OFFERS order by UserName"), "5|alice|1\n5|bob|0\n");
  db.SetHadUserInterface(42, true);
  EXPECT_EQ(Sql("select HadUserInterface from ACTION_HISTORY"), "1\n");

  EXPECT_EQ(db.IsOfferHidden(5, "alice"), std::optional<bool>(true));
  EXPECT_EQ(db.IsOfferHidden(5, "bob"), std::optional<bool>(false));
  EXPECT_EQ(db.IsOfferHidden(5, "carol"), std::nullopt);
  EXPECT_EQ(db.IsOfferHidden(6, "alice"), std::nullopt);
  std::set<std::int64_t> ids = {99};
  db.SetOfferHidden(8, "bob", 1);
  db.OffersOfUser("bob", ids);
  EXPECT_EQ(ids, (std::set<std::int64_t>{5, 8, 99}));
  db.DeleteOffer(5);
  EXPECT_EQ(Sql("select * from OFFERS"), "8|bob|1\n");

  ActionHistoryState state;
  ASSERT_TRUE(db.ReadActionState(42, 3, state));
  EXPECT_EQ(state.ActiveCount, 2);
  EXPECT_EQ(state.Line, 9);
  EXPECT_EQ(state.Script, "script");
  EXPECT_EQ(state.UserName, "bob");
  EXPECT_EQ(state.Response, 1);
  // An activation without rows reads as zeros; an unknown action is not found.
  ActionHistoryState empty;
  ASSERT_TRUE(db.ReadActionState(42, 4, empty));
  EXPECT_EQ(empty.ActiveCount, 0);
  EXPECT_EQ(empty.Line, 0);
  EXPECT_EQ(empty.Response, 0);
  EXPECT_EQ(empty.UserName, "");
  EXPECT_EQ(empty.ScriptType, "ActionScript");
  EXPECT_FALSE(db.ReadActionState(43, 3, state));
}

TEST_F(HistoryFile, OutOfRangeCountIsRefused) {
  ActionHistoryDB db = Open();
  db.StoreAction(1, "op", 0, "n", "s", "t", false, false, false, false, "", "");
  Sql("insert into ACTION_STATE_HISTORY values (1, 1, 70000, 10, 0, 'x')");
  ActionHistoryState state;
  EXPECT_THROW(db.ReadActionState(1, 1, state), SQLiteIntegerOutOfRange);
}

TEST_F(HistoryFile, HistoryRangeIncludesBothEnds) {
  ActionHistoryDB db = Open();
  db.StoreAction(1, "op", 100000000, "one", "s", "t", true, false, true, false, "", "m");
  for (std::uint32_t activation = 1; activation <= 3; ++activation)
    db.StoreActionState(1, activation, activation, 500000000 + activation * 100000, 1, "Running");
  db.StoreActionState(1, 4, 1, 501000000, 1, "Later");
  db.StoreActionState(1, 5, 1, 499000000, 1, "Earlier");
  std::vector<ActionHistoryEntry> entries;
  db.QueryActionHistory({500000000, 500000000}, entries);
  ASSERT_EQ(entries.size(), 3u);
  std::set<std::uint16_t> activations;
  for (const ActionHistoryEntry& entry : entries) {
    activations.insert(entry.TotalActiveCount);
    EXPECT_EQ(entry.ActionID, 1);
    EXPECT_EQ(entry.IssuedTime, 100000000);
    EXPECT_EQ(entry.ChangeTime, 500000000);
    EXPECT_EQ(entry.ActionName, "one");
    EXPECT_TRUE(entry.HadUserInterface);
    EXPECT_TRUE(entry.IsOffer);
    EXPECT_FALSE(entry.IsGroup);
    EXPECT_EQ(entry.MetaData, "m");
  }
  EXPECT_EQ(activations, (std::set<std::uint16_t>{1, 2, 3}));
  db.QueryActionHistory({499000000, 501000000}, entries);
  EXPECT_EQ(entries.size(), 8u);
}

TEST_F(HistoryFile, PurgeRemovesActionsIssuedBeforeTheCutoffWithTheirRows) {
  ActionHistoryDB db = Open();
  db.StoreAction(1, "op", 99000000, "old", "s", "t", false, false, false, false, "", "");
  db.StoreAction(2, "op", 100000000, "edge", "s", "t", false, false, false, false, "", "");
  db.StoreAction(3, "op", 200000000, "new", "s", "t", false, false, false, false, "", "");
  for (std::int64_t id = 1; id <= 3; ++id) {
    db.StoreActionState(id, 1, 1, 900000000, 0, "Done");  // the row's own time never counts
    db.RecordUserResponse(id, 1, 0, "u");
  }
  db.PurgeOlderThan(100999999);  // truncated to second 100: the edge action stays
  EXPECT_EQ(Sql("select ActionID from ACTION_HISTORY order by 1"), "2\n3\n");
  EXPECT_EQ(Sql("select ActionID from ACTION_STATE_HISTORY order by 1"), "2\n3\n");
  EXPECT_EQ(Sql("select ActionID from ACTION_USER_RESPONSE_HISTORY order by 1"), "2\n3\n");
}

TEST(HistoryPurgeCutoff, SaturatesInsteadOfWrapping) {
  constexpr std::int64_t kDay = 86400000000;
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
  const std::int64_t now = 1800000000000000;
  struct Case {
    std::uint32_t days;
    std::int64_t cutoff;
  } cases[] = {
      {0, now}, {365, now - 365 * kDay}, {106751991, now - 106751991 * kDay}, {106751992, kSmallest}, {4294967295u, kSmallest},
  };
  for (const Case& c : cases) EXPECT_EQ(HistoryPurgeCutoff(now, c.days), c.cutoff) << c.days;
  EXPECT_EQ(HistoryPurgeCutoff(kSmallest + kDay, 2), kSmallest);
}

TEST_F(HistoryFile, UserSettingsKeepOneValuePerUserAndName) {
  const std::string file = folder_ + "/UserSettings.db";
  const FileLocation location = FileLocation::FromNativePath(file.c_str());
  {
    UserSettingsDB store = UserSettingsDB::Open(location);
    EXPECT_EQ(store.Get("alice", "Theme"), "");
    store.Set("alice", "Theme", "dark");
    store.Set("alice", "Theme", "light");
    store.Set("bob", "Theme", "");
    EXPECT_EQ(store.Get("alice", "Theme"), "light");
    EXPECT_EQ(store.Get("bob", "Theme"), "");
  }
  UserSettingsDB::Open(location);
  EXPECT_EQ(Sql(".schema", file),
            "CREATE TABLE USER_SETTINGS (     Username      TEXT    NOT NULL,     SettingName   TEXT    NOT NULL,     "
            "SettingValue  TEXT    NOT NULL  );\n"
            "CREATE UNIQUE INDEX ix_pkuser_settings on USER_SETTINGS ( Username, SettingName );\n");
  EXPECT_EQ(Sql("pragma user_version", file), "0\n");
  EXPECT_EQ(Sql("select * from USER_SETTINGS order by 1", file), "alice|Theme|light\nbob|Theme|\n");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(2000, 'J');
  EXPECT_THROW(UserSettingsDB::Open(location), SQLite::Error);
}

// A row the disk has no room for is told as that, so that an action's start it was to record
// waits; with room again the row goes in.
TEST_F(StartupHistory, ARowTheDiskHasNoRoomForSaysSo) {
  const std::string global = StorageLocations::GlobalFolder().NativePath();
  std::filesystem::create_directories(global);
  ASSERT_EQ(TestPeer::MountSmallDisk(global, 2u << 20), "");
  struct Unmount {
    std::string folder;
    ~Unmount() {
      SharedActionHistory().reset();
      ::umount2(folder.c_str(), MNT_DETACH);
    }
  } unmount{global};
  OpenSharedActionHistory(SystemTimeMicroseconds(), 30);
  ASSERT_NE(SharedActionHistory(), nullptr);
  ActionHistory::ActionRow row;
  row.issuer = "admin";
  row.issuedTime = SystemTimeMicroseconds();
  row.name = "Patch";
  row.script = std::string(64 << 10, 'x');
  bool noRoom = false;
  ASSERT_TRUE(ActionHistory::RecordAction(7, row, &noRoom));
  EXPECT_FALSE(noRoom);
  TestPeer::Run("dd if=/dev/zero of='" + global + "/filler' bs=4k 2>/dev/null; true");
  EXPECT_FALSE(ActionHistory::RecordAction(8, row, &noRoom));
  EXPECT_TRUE(noRoom);
  std::filesystem::remove(global + "/filler");
  noRoom = false;
  EXPECT_TRUE(ActionHistory::RecordAction(9, row, &noRoom));
  EXPECT_FALSE(noRoom);
}

}  // namespace
