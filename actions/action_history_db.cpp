// The action history database: statements kept as the file has always held them, the upgrade
// of older files by adding the missing columns, and moving a damaged file aside.
#include "actions/action_history_db.h"

#include <sqlite3.h>

#include <limits>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "actions/masked_action_script.h"
#include "agent/core/client_log.h"
#include "agent/core/clock_shift_tracker.h"
#include "platform/files/file_error.h"
#include "platform/files/file_location.h"
#include "platform/files/storage_locations.h"
#include "platform/exceptions/debuggable_exception.h"
#include "settings/client_option_table.h"
#include "sites/site_database.h"
#include "uichannel/messages/ui_message_queue.h"
#include "platform/files/stored_door.h"

namespace {

constexpr std::int32_t kBusyTimeout = 2147483647;
constexpr std::int64_t kMicrosecondsPerSecond = 1000000;
constexpr std::int64_t kMicrosecondsPerDay = 86400000000;

const char* const kCreateStatements[] = {
    "create table if not exists ACTION_HISTORY (     ActionID          INTEGER NOT NULL PRIMARY KEY,      "
    "IssuerName        TEXT    NOT NULL,     IssuedTime        INTEGER NOT NULL,     ActionName        TEXT    "
    "NOT NULL,     Script            TEXT    NOT NULL,     ScriptType        TEXT    NOT NULL,     "
    "HadUserInterface  INTEGER NOT NULL,     Trivial           INTEGER NOT NULL,     IsOffer           INTEGER "
    "NOT NULL DEFAULT 0,     IsGroup           INTEGER NOT NULL DEFAULT 0,     SubIDs            TEXT    NOT "
    "NULL DEFAULT '',     MetaData          TEXT    NOT NULL DEFAULT '' )",
    "create table if not exists ACTION_USER_RESPONSE_HISTORY (     ActionID          INTEGER NOT NULL,     "
    "TotalActiveCount  INTEGER NOT NULL,     Response          INTEGER NOT NULL,     UserName          TEXT    "
    "NOT NULL  )",
    "create table if not exists ACTION_STATE_HISTORY (     ActionID          INTEGER NOT NULL,     "
    "TotalActiveCount  INTEGER NOT NULL,     ActiveCount       INTEGER NOT NULL,     ChangeTime        INTEGER "
    "NOT NULL,     Line              INTEGER NOT NULL,     State             TEXT    NOT NULL  )",
    "create table if not exists OFFERS (     OfferID        INTEGER NOT NULL,     UserName       TEXT    NOT "
    "NULL,     Hidden         INTEGER NOT NULL  )",
    "create unique index if not exists ix_pkoffers on OFFERS ( OfferID, UserName )",
    "create unique index if not exists ix_pkuser on ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount )",
    "create unique index if not exists ix_pkstate on ACTION_STATE_HISTORY ( ActionID, TotalActiveCount )",
    "create index if not exists ix_pktime on ACTION_HISTORY ( IssuedTime )",
    "pragma user_version = 4",
};

const char kStoreAction[] =
    "replace into ACTION_HISTORY ( ActionID, IssuerName, IssuedTime, ActionName, Script, ScriptType, "
    "HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs, MetaData ) values                      (        ?,  "
    "        ?,          ?,          ?,      ?,          ?,                ?,       ?,       ?,       ?,       ? "
    ",        ?) ";
// Only a script with a `setting` line can hold a secret setting's value (LIKE ignores case).
const char kScriptsWithSettings[] = "select ActionID, Script from ACTION_HISTORY where Script like '%setting%'";
const char kSetScript[] = "update ACTION_HISTORY set Script = ? where ActionID = ?";
const char kSetUserInterface[] = "update ACTION_HISTORY set HadUserInterface = ? where ActionID = ?";
const char kUserResponse[] =
    "replace into ACTION_USER_RESPONSE_HISTORY ( ActionID, TotalActiveCount, Response, UserName ) values       "
    "                             (        ?,                ?,        ?,        ? ) ";
const char kStateChange[] =
    "replace into ACTION_STATE_HISTORY ( ActionID, TotalActiveCount, ActiveCount, ChangeTime, Line, State ) "
    "values                            (        ?,                ?,           ?,          ?,    ?,     ? ) ";
const char kPurgeResponses[] =
    "delete from ACTION_USER_RESPONSE_HISTORY where ActionID in ( select ActionID from ACTION_HISTORY          "
    "           where IssuedTime < ? ) ";
const char kPurgeStates[] =
    "delete from ACTION_STATE_HISTORY where ActionID in ( select ActionID from ACTION_HISTORY                  "
    "   where IssuedTime < ? ) ";
const char kPurgeActions[] = "delete from ACTION_HISTORY where IssuedTime < ? ";
const char kDeleteOffer[] = "delete from OFFERS where OfferID = ?  ";
const char kDeleteAction[] = "delete from ACTION_HISTORY where ActionID = ? ";
const char kSetOffer[] =
    "replace into OFFERS ( OfferID, UserName, Hidden ) values              (       ?,        ?,      ? ) ";
const char kOffersOfUser[] = "select OfferID from OFFERS where UserName = ? ";
const char kOfferHidden[] = "select Hidden from OFFERS where OfferID = ? and UserName = ? ";
const char kReadActionState[] =
    "select ActiveCount, Line, Script, ScriptType, UserName, Response from ACTION_HISTORY as AH   left outer "
    "join ACTION_USER_RESPONSE_HISTORY as ARS on AH.ActionID = ARS.ActionID and ARS.TotalActiveCount = @1   "
    "left outer join ACTION_STATE_HISTORY         as ASH on AH.ActionID = ASH.ActionID and ASH.TotalActiveCount "
    "= @1 where AH.ActionID          = @2 ";
const char kReadLatestActionState[] =
    "select Script, TotalActiveCount, ActiveCount, Line, State from ACTION_HISTORY as AH left outer join "
    "ACTION_STATE_HISTORY as ASH on AH.ActionID = ASH.ActionID where AH.ActionID = ? "
    "order by TotalActiveCount desc limit 1";
const char kHistory[] =
    "select AH.ActionID, TotalActiveCount, ActiveCount, State, IssuerName, IssuedTime, ChangeTime, ActionName, "
    "HadUserInterface, Trivial, IsOffer, IsGroup, SubIDs, MetaData from ACTION_HISTORY as AH, "
    "ACTION_STATE_HISTORY as ASH where AH.ActionID = ASH.ActionID   and ASH.ChangeTime between ? and ? ";

std::recursive_mutex integrityMutex;
bool integrityVerified = false;

SQLiteStatement PrepareFull(sqlite3* handle, const char* sql) {
  return SQLiteDatabase::Prepare(handle, sql, static_cast<int>(std::char_traits<char>::length(sql)));
}

void BindString(sqlite3_stmt* statement, int index, const std::string& text) {
  SiteDatabase::BindText(statement, index, UText(text));
}

std::int64_t Seconds(std::int64_t microseconds) { return microseconds / kMicrosecondsPerSecond; }

std::uint16_t ColumnUInt16(sqlite3_stmt* statement, int column) {
  const std::int64_t value = SQLiteStatement::ColumnInt64(statement, column);
  if (value < 0 || value > 65535) throw SQLiteIntegerOutOfRange();
  return static_cast<std::uint16_t>(value);
}

// Steps a statement that returns nothing.
void StepOnce(SQLiteStatement& statement) {
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
}

// SQLite's verdict that the file is damaged or no database at all; busy, I/O and permission
// failures say nothing about what the file holds.
bool ShowsCorruptFile(const SQLite::Error& failure) {
  const int primary = failure.Code() & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

std::string DescribeFailure(const std::exception& failure) {
  if (const auto* debuggable = dynamic_cast<const DebuggableException*>(&failure)) {
    return debuggable->GetMessage().ToStdString();
  }
  return failure.what();
}

SQLiteDatabase OpenConnection(const std::string& path) {
  SQLiteDatabase connection = SQLiteDatabase::Open(path.c_str());
  SQLiteDatabase::SetBusyTimeout(connection.Handle(), kBusyTimeout);
  return connection;
}

// The quick check's first answer; "ok" for a sound file.
std::string QuickCheck(sqlite3* handle) {
  SQLiteStatement statement = PrepareFull(handle, "pragma quick_check");
  SQLiteRun run(statement.Handle());
  std::string verdict;
  if (SQLiteStatement::Step(run) == SQLiteStatement::Row) verdict = SiteDatabase::ColumnString(run.statement, 0);
  return verdict;
}

void VerifyIntegrity(const FileLocation& location, const std::string& path, ActionHistoryLogger& logger) {
  std::lock_guard<std::recursive_mutex> lock(integrityMutex);
  if (integrityVerified) return;
  std::string problem;
  try {
    SQLiteDatabase connection = OpenConnection(path);
    const std::string verdict = QuickCheck(connection.Handle());
    connection.Close();
    if (verdict == "ok") {
      integrityVerified = true;
      return;
    }
    problem = verdict;
  } catch (const SQLite::Error& failure) {
    if (!ShowsCorruptFile(failure)) throw;
    problem = DescribeFailure(failure);
  }
  logger.Log("Action history is corrupted, backing up and resetting action history: " + problem);
  MoveFileAside(location);
}

std::int64_t ReadVersion(sqlite3* handle) {
  SQLiteStatement statement = PrepareFull(handle, "pragma user_version");
  SQLiteRun run(statement.Handle());
  std::int64_t version = 0;
  if (SQLiteStatement::Step(run) == SQLiteStatement::Row) version = SQLiteStatement::ColumnInt64(run.statement, 0);
  if (version < 0 || version > 4294967295LL) throw SQLiteIntegerOutOfRange();
  return version;
}

void AddMissingColumns(sqlite3* handle) {
  bool hasOffer = false;
  bool hasGroup = false;
  bool hasMetadata = false;
  {
    SQLiteStatement statement = PrepareFull(handle, "pragma table_info(ACTION_HISTORY)");
    SQLiteRun run(statement.Handle());
    while (!(hasOffer && hasGroup && hasMetadata) && SQLiteStatement::Step(run) == SQLiteStatement::Row) {
      const std::string name = SiteDatabase::ColumnString(run.statement, 1);
      hasOffer = hasOffer || name == "IsOffer";
      hasGroup = hasGroup || name == "IsGroup";
      hasMetadata = hasMetadata || name == "MetaData";
    }
  }
  if (!hasOffer) SQLiteDatabase::Exec(handle, "ALTER TABLE ACTION_HISTORY ADD COLUMN IsOffer INTEGER NOT NULL DEFAULT 0");
  if (!hasGroup) {
    SQLiteDatabase::Exec(handle, "ALTER TABLE ACTION_HISTORY ADD COLUMN IsGroup INTEGER NOT NULL DEFAULT 0");
    SQLiteDatabase::Exec(handle, "ALTER TABLE ACTION_HISTORY ADD COLUMN SubIDs TEXT NOT NULL DEFAULT ''");
  }
  if (!hasMetadata) SQLiteDatabase::Exec(handle, "ALTER TABLE ACTION_HISTORY ADD COLUMN MetaData TEXT NOT NULL DEFAULT ''");
}

}  // namespace

void MainThreadActionHistoryLogger::Log(const std::string& text) { LogMessage(UText(text)); }

void IOManActionHistoryLogger::Log(const std::string& text) {
  UIDataHolder line = std::make_unique<UILogData>(UText(text), false);
  queue_.Push(line);
}

void ActionHistoryDB::ResetIntegrityCheck() {
  std::lock_guard<std::recursive_mutex> lock(integrityMutex);
  integrityVerified = false;
}

ActionHistoryDB ActionHistoryDB::Open(const FileLocation& location, ActionHistoryLogger& logger) {
  const std::string path = location.NativePath();
  // A folder or anything else of the wrong kind in the file's or a journal's place goes aside.
  StoredDoor::PrepareDatabase(StoredRow::ActionHistoryDatabase, location);
  VerifyIntegrity(location, path, logger);
  SQLiteDatabase connection = OpenConnection(path);
  const std::int64_t version = ReadVersion(connection.Handle());
  if (version >= 1 && version <= 3) AddMissingColumns(connection.Handle());
  for (const char* sql : kCreateStatements) SQLiteDatabase::Exec(connection.Handle(), sql);
  return ActionHistoryDB(std::move(connection));
}

void ActionHistoryDB::StoreAction(std::int64_t id, const std::string& issuer, std::int64_t issuedTime,
                                  const std::string& name, const std::string& script, const std::string& scriptType,
                                  bool hadUserInterface, bool trivial, bool isOffer, bool isGroup,
                                  const std::string& subIds, const std::string& metadata) {
  SQLiteStatement statement = PrepareFull(Handle(), kStoreAction);
  sqlite3_stmt* s = statement.Handle();
  SQLiteStatement::BindInt64(s, 1, id);
  BindString(s, 2, issuer);
  SQLiteStatement::BindInt64(s, 3, Seconds(issuedTime));
  BindString(s, 4, name);
  // The signed script carries a secret setting's value in clear; the history, which the user
  // interface shows, keeps it masked.
  BindString(s, 5, MaskedActionScript(UText(script)));
  BindString(s, 6, scriptType);
  SQLiteStatement::BindInt(s, 7, hadUserInterface ? 1 : 0);
  SQLiteStatement::BindInt(s, 8, trivial ? 1 : 0);
  SQLiteStatement::BindInt(s, 9, isOffer ? 1 : 0);
  SQLiteStatement::BindInt(s, 10, isGroup ? 1 : 0);
  BindString(s, 11, subIds);
  BindString(s, 12, metadata);
  StepOnce(statement);
}

void ActionHistoryDB::MaskStoredScripts() {
  std::vector<std::pair<std::int64_t, std::string>> masked;
  {
    SQLiteStatement statement = PrepareFull(Handle(), kScriptsWithSettings);
    SQLiteRun run(statement.Handle());
    while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
      const std::string script = SiteDatabase::ColumnString(run.statement, 1);
      std::string shown = MaskedActionScript(UText(script));
      if (shown != script) masked.emplace_back(SQLiteStatement::ColumnInt64(run.statement, 0), std::move(shown));
    }
  }
  if (masked.empty()) return;
  // The old texts' bytes are zeroed in the file, not only unlinked from its rows.
  SQLiteDatabase::Exec(Handle(), "pragma secure_delete = 1");
  SQLiteStatement statement = PrepareFull(Handle(), kSetScript);
  SQLiteTransaction transaction(Handle(), SQLiteTransaction::Kind::Deferred);
  for (const auto& [id, script] : masked) {
    BindString(statement.Handle(), 1, script);
    SQLiteStatement::BindInt64(statement.Handle(), 2, id);
    StepOnce(statement);
  }
  transaction.Commit();
}

void ActionHistoryDB::SetHadUserInterface(std::int64_t id, bool flag) {
  SQLiteStatement statement = PrepareFull(Handle(), kSetUserInterface);
  SQLiteStatement::BindInt(statement.Handle(), 1, flag ? 1 : 0);
  SQLiteStatement::BindInt64(statement.Handle(), 2, id);
  StepOnce(statement);
}

void ActionHistoryDB::RecordUserResponse(std::int64_t id, std::uint32_t totalActiveCount, std::int32_t response,
                                         const std::string& userName) {
  SQLiteStatement statement = PrepareFull(Handle(), kUserResponse);
  SQLiteStatement::BindInt64(statement.Handle(), 1, id);
  SQLiteStatement::BindInt64(statement.Handle(), 2, totalActiveCount);
  SQLiteStatement::BindInt(statement.Handle(), 3, response);
  BindString(statement.Handle(), 4, userName);
  StepOnce(statement);
}

void ActionHistoryDB::StoreActionState(std::int64_t id, std::uint32_t totalActiveCount, std::uint32_t activeCount,
                                       std::int64_t changeTime, std::uint16_t line, const std::string& state) {
  SQLiteStatement statement = PrepareFull(Handle(), kStateChange);
  sqlite3_stmt* s = statement.Handle();
  SQLiteStatement::BindInt64(s, 1, id);
  SQLiteStatement::BindInt64(s, 2, totalActiveCount);
  SQLiteStatement::BindInt64(s, 3, activeCount);
  SQLiteStatement::BindInt64(s, 4, Seconds(changeTime));
  SQLiteStatement::BindInt(s, 5, line);
  BindString(s, 6, state);
  StepOnce(statement);
}

void ActionHistoryDB::PurgeOlderThan(std::int64_t cutoff) {
  SQLiteStatement statements[] = {PrepareFull(Handle(), kPurgeResponses), PrepareFull(Handle(), kPurgeStates),
                                  PrepareFull(Handle(), kPurgeActions)};
  for (SQLiteStatement& statement : statements) SQLiteStatement::BindInt64(statement.Handle(), 1, Seconds(cutoff));
  SQLiteTransaction transaction(Handle(), SQLiteTransaction::Kind::Deferred);
  for (SQLiteStatement& statement : statements) StepOnce(statement);
  transaction.Commit();
}

void ActionHistoryDB::DeleteAction(std::int64_t id) {
  SQLiteStatement statement = PrepareFull(Handle(), kDeleteAction);
  SQLiteStatement::BindInt64(statement.Handle(), 1, id);
  StepOnce(statement);
}

void ActionHistoryDB::DeleteOffer(std::int64_t offerId) {
  SQLiteStatement statement = PrepareFull(Handle(), kDeleteOffer);
  SQLiteStatement::BindInt64(statement.Handle(), 1, offerId);
  StepOnce(statement);
}

void ActionHistoryDB::SetOfferHidden(std::int64_t offerId, const std::string& userName, std::int32_t hidden) {
  SQLiteStatement statement = PrepareFull(Handle(), kSetOffer);
  SQLiteStatement::BindInt64(statement.Handle(), 1, offerId);
  BindString(statement.Handle(), 2, userName);
  SQLiteStatement::BindInt(statement.Handle(), 3, hidden);
  StepOnce(statement);
}

void ActionHistoryDB::OffersOfUser(const std::string& userName, std::set<std::int64_t>& ids) {
  SQLiteStatement statement = PrepareFull(Handle(), kOffersOfUser);
  BindString(statement.Handle(), 1, userName);
  SQLiteRun run(statement.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) ids.insert(SQLiteStatement::ColumnInt64(run.statement, 0));
}

std::optional<bool> ActionHistoryDB::IsOfferHidden(std::int64_t offerId, const std::string& userName) {
  SQLiteStatement statement = PrepareFull(Handle(), kOfferHidden);
  SQLiteStatement::BindInt64(statement.Handle(), 1, offerId);
  BindString(statement.Handle(), 2, userName);
  SQLiteRun run(statement.Handle());
  std::optional<bool> hidden;
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) hidden = SQLiteStatement::ColumnInt64(run.statement, 0) != 0;
  return hidden;
}

bool ActionHistoryDB::ReadActionState(std::int64_t id, std::uint16_t totalActiveCount, ActionHistoryState& state) {
  SQLiteStatement statement = PrepareFull(Handle(), kReadActionState);
  SQLiteStatement::BindInt(statement.Handle(), 1, totalActiveCount);
  SQLiteStatement::BindInt64(statement.Handle(), 2, id);
  SQLiteRun run(statement.Handle());
  bool found = false;
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    sqlite3_stmt* s = run.statement;
    state.ActiveCount = ColumnUInt16(s, 0);
    state.Line = ColumnUInt16(s, 1);
    state.Script = SiteDatabase::ColumnString(s, 2);
    state.ScriptType = SiteDatabase::ColumnString(s, 3);
    state.UserName = SiteDatabase::ColumnString(s, 4);
    state.Response = SQLiteStatement::ColumnInt(s, 5);
    found = true;
  }
  return found;
}

bool ActionHistoryDB::ReadLatestActionState(std::int64_t id, LatestActionState& state) {
  SQLiteStatement statement = PrepareFull(Handle(), kReadLatestActionState);
  SQLiteStatement::BindInt64(statement.Handle(), 1, id);
  SQLiteRun run(statement.Handle());
  if (SQLiteStatement::Step(run) != SQLiteStatement::Row) return false;
  sqlite3_stmt* s = run.statement;
  state.Script = SiteDatabase::ColumnString(s, 0);
  state.TotalActiveCount = ColumnUInt16(s, 1);
  state.ActiveCount = ColumnUInt16(s, 2);
  state.Line = ColumnUInt16(s, 3);
  state.State = SiteDatabase::ColumnString(s, 4);
  return true;
}

void ActionHistoryDB::QueryActionHistory(const HistoryTimeRange& range, std::vector<ActionHistoryEntry>& entries) {
  SQLiteStatement statement = PrepareFull(Handle(), kHistory);
  SQLiteStatement::BindInt64(statement.Handle(), 1, Seconds(range.start));
  SQLiteStatement::BindInt64(statement.Handle(), 2, Seconds(range.end));
  SQLiteRun run(statement.Handle());
  while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
    sqlite3_stmt* s = run.statement;
    ActionHistoryEntry entry;
    entry.ActionID = SQLiteStatement::ColumnInt64(s, 0);
    entry.TotalActiveCount = ColumnUInt16(s, 1);
    entry.ActiveCount = ColumnUInt16(s, 2);
    entry.State = SiteDatabase::ColumnString(s, 3);
    entry.IssuerName = SiteDatabase::ColumnString(s, 4);
    entry.IssuedTime = SQLiteStatement::ColumnInt64(s, 5) * kMicrosecondsPerSecond;
    entry.ChangeTime = SQLiteStatement::ColumnInt64(s, 6) * kMicrosecondsPerSecond;
    entry.ActionName = SiteDatabase::ColumnString(s, 7);
    entry.HadUserInterface = SQLiteStatement::ColumnInt64(s, 8) != 0;
    entry.Trivial = SQLiteStatement::ColumnInt64(s, 9) != 0;
    entry.IsOffer = SQLiteStatement::ColumnInt64(s, 10) != 0;
    entry.IsGroup = SQLiteStatement::ColumnInt64(s, 11) != 0;
    entry.SubIDs = SiteDatabase::ColumnString(s, 12);
    entry.MetaData = SiteDatabase::ColumnString(s, 13);
    entries.push_back(std::move(entry));
  }
}

std::int64_t HistoryPurgeCutoff(std::int64_t now, std::uint32_t keepDays) {
  constexpr std::int64_t kSmallest = std::numeric_limits<std::int64_t>::min();
  // Days beyond about 106,751,991 overflow 64 bits of microseconds: compare before multiplying.
  if (static_cast<std::int64_t>(keepDays) > std::numeric_limits<std::int64_t>::max() / kMicrosecondsPerDay) {
    return kSmallest;
  }
  const std::int64_t span = static_cast<std::int64_t>(keepDays) * kMicrosecondsPerDay;
  if (now < kSmallest + span) return kSmallest;
  return now - span;
}

namespace {

constexpr std::uint32_t kHistoryKeepDaysOption = 0;

// The apparent server time of the shared connection's last purge.
std::int64_t lastPurgeTime = 0;

}  // namespace

std::unique_ptr<ActionHistoryDB>& SharedActionHistory() {
  static std::unique_ptr<ActionHistoryDB> holder;
  return holder;
}

namespace {

constexpr char kWithoutHistory[] = "the agent goes on without the action history and tries it again with its next write";

// Whether a failure that no place refuses was told (since the last write that went through).
bool failureTold = false;

// The shared history's file; none before a storage folder is set (then there is no history).
std::optional<FileLocation> HistoryFile() {
  try {
    return ActionHistoryDatabaseLocation();
  } catch (const UnsetStorageLocation&) {
    return std::nullopt;
  }
}

// Once for the place that refuses the history's write, until a write works again; a failure no
// place refuses (a full disk, a damaged file) once for the file.
void TellWithoutSharedActionHistory(const std::exception& failure) {
  const std::optional<FileLocation> file = HistoryFile();
  if (!file) return;
  const FileLocation& database = *file;
  const StoredDoor::Refusal refusal = StoredDoor::DatabaseRefusal(database);
  if (refusal.error != 0) {
    StoredDoor::TellUnwritable(refusal.where, refusal.error, kWithoutHistory);
    return;
  }
  if (std::exchange(failureTold, true)) return;
  LogMessage(UText(database.NativePath() + " cannot be written (" + DescribeFailure(failure) + "): " + kWithoutHistory +
                   "."));
}

}  // namespace

void GoOnWithoutSharedActionHistory(const std::exception& failure) { TellWithoutSharedActionHistory(failure); }

bool SharedActionHistoryRefusedForRoom(const std::exception& failure) {
  if (const auto* database = dynamic_cast<const SQLite::Error*>(&failure)) return (database->Code() & 0xFF) == SQLITE_FULL;
  return dynamic_cast<const FileDiskFullError*>(&failure) != nullptr || dynamic_cast<const DiskFullError*>(&failure) != nullptr;
}

void SharedActionHistoryWritten() {
  failureTold = false;
  if (const std::optional<FileLocation> file = HistoryFile()) StoredDoor::DatabaseWritten(*file);
}

ActionHistoryDB* SharedActionHistoryForWriting() {
  std::unique_ptr<ActionHistoryDB>& holder = SharedActionHistory();
  if (holder) return holder.get();
  const std::optional<FileLocation> file = HistoryFile();
  if (!file) return nullptr;
  try {
    static MainThreadActionHistoryLogger logger;
    holder.reset(new ActionHistoryDB(ActionHistoryDB::Open(*file, logger)));
  } catch (const std::exception& failure) {
    TellWithoutSharedActionHistory(failure);
  }
  return holder.get();
}

void OpenSharedActionHistory(std::int64_t apparentServerTime, std::uint32_t keepDays) {
  std::unique_ptr<ActionHistoryDB>& holder = SharedActionHistory();
  holder.reset();
  lastPurgeTime = apparentServerTime;
  try {
    static MainThreadActionHistoryLogger logger;
    holder.reset(new ActionHistoryDB(ActionHistoryDB::Open(ActionHistoryDatabaseLocation(), logger)));
    holder->PurgeOlderThan(HistoryPurgeCutoff(apparentServerTime, keepDays));
  } catch (const std::exception& failure) {
    // Start-up goes on with whatever could be opened, the history being a convenience; one that
    // could not be opened at all is told.
    if (!holder) TellWithoutSharedActionHistory(failure);
  }
  if (!holder) return;
  try {
    holder->MaskStoredScripts();
  } catch (const std::exception& error) {
    LogMessage(UText(std::string("Action history scripts could not be masked: ") + error.what()));
  }
}

bool PurgeSharedActionHistoryWhenDue(std::int64_t apparentServerTime, std::uint32_t keepDays) {
  ActionHistoryDB* db = SharedActionHistory().get();
  if (!db) return false;
  if (apparentServerTime < lastPurgeTime) lastPurgeTime = apparentServerTime;
  if (apparentServerTime - lastPurgeTime < kMicrosecondsPerDay) return false;
  lastPurgeTime = apparentServerTime;
  try {
    db->PurgeOlderThan(HistoryPurgeCutoff(apparentServerTime, keepDays));
    SharedActionHistoryWritten();
  } catch (const std::exception& error) {
    // Tried again the next day; the rows stay meanwhile.
    LogMessage(UText(std::string("Action history purge failed: ") + error.what()));
  }
  return true;
}

void ActionHistory::OpenAndPurge() {
  OpenSharedActionHistory(ClockShiftTracker::Instance().ApparentServerTime(),
                          GetUIntClientOption(kHistoryKeepDaysOption));
}

void ActionHistory::PurgeWhenDue() {
  PurgeSharedActionHistoryWhenDue(ClockShiftTracker::Instance().ApparentServerTime(),
                                  GetUIntClientOption(kHistoryKeepDaysOption));
}
