// The site database "SiteData.db": one SQLite file in the storage folder that keeps every
// subscribed site's row, its content-file rows, the side-lined fingerprints and the notation
// buffers. This file holds the schema, how a connection is opened and configured, the
// statements prepared once on the process's shared connection, the row writers of the site
// code, and the upkeep run at start-up (integrity check, purge of unknown sites, allowed
// sites). Everything runs on the agent's main thread; the query tools read the same file.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "data/versions/many_version.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "settings/sqlite_access.h"

class SideLinedState;

// Receives the upkeep's reports: a category, a message and a verbosity level (lower is more
// important: 2 for failures, 1000 for detail).
using SiteDatabaseLogCallback = void (*)(UText category, UText message, std::uint32_t level);

// The values of one SITEDATA_INFO row, in column order.
struct SiteRow {
  std::string siteName;
  std::string siteVersion;
  std::string siteType;
  std::string siteURL;
  std::uint32_t position = 0;
  std::string siteReplyTo;
  std::uint32_t startDate = 0;  // seconds, as are the other dates
  std::uint32_t lastDate = 0;
  std::uint32_t lastScheduled = 0;
  std::uint32_t scheduleOption = 0;
  std::uint32_t userRepeat = 0;
  std::uint32_t publisherRepeat = 0;
  std::uint32_t currentVersion = 0;
  std::string currentManyVersion;  // the serialised many-part version
  std::int64_t totalEvaluationTime = 0;
  std::uint32_t numberOfEvaluations = 0;
  std::uint32_t lastStatus = 0;
  std::uint32_t protect = 0;
  std::uint32_t failuresCount = 0;
  std::uint32_t skipGatheringCount = 0;
  std::string originatingClientVersion;
  std::uint32_t upgradeFaults = 0;
  std::uint32_t lastCounted = 0;
  std::uint32_t siteFlags = 0;
  std::uint32_t checkValue = 0;
};

// The URLs under which sites may be subscribed, ordered by URL comparison.
struct AllowedSiteOrder {
  bool operator()(const std::string& a, const std::string& b) const;
};
using AllowedSiteSet = std::set<std::string, AllowedSiteOrder>;

namespace SiteDatabase {

inline constexpr UText kCurrentRowVersion{std::string_view(">Version 1.1.8")};

// A new connection to the file, configured for the site code (handlers, tables, journal
// mode, cache size); SQLite::Error when any step fails, the connection closed again.
SQLiteDatabase OpenConnection(const FileLocation& location);
// The busy handler (the CPU budget decides how long to wait) and the progress handler (the
// budget may interrupt a long statement); the write-ahead log and its index are kept when the
// last connection closes.
void InstallHandlers(sqlite3* connection);
// The process-wide connection, opened on first use and kept.
SQLiteDatabase& Shared();
// Closes the shared connection; the next use opens it again (after the file was replaced).
void CloseShared();

void CreateTables(sqlite3* connection);
std::string CacheSizePragma(std::uint32_t pages);

// The fifteen statements of the shared connection, prepared together on first use.
void PrepareStatements();
SQLiteStatement& CountNotationRowsStatement();
SQLiteStatement& CountMessageFileRowsStatement();
SQLiteStatement& CountNotationBuffersForFileStatement();
SQLiteStatement& SelectNotationBuffersStatement();
SQLiteStatement& SelectNotationBufferBySequenceStatement();
SQLiteStatement& SelectNotationBuffersWithSequenceStatement();
SQLiteStatement& SelectInspectionFingerprintsStatement();
SQLiteStatement& SelectMessageFilesStatement();
SQLiteStatement& InsertNotationFileStatement();
SQLiteStatement& InsertMessageFileStatement();
SQLiteStatement& InsertSideLinedStateStatement();
SQLiteStatement& DeleteNotationFileStatement();
SQLiteStatement& DeleteSideLinedStateStatement();
SQLiteStatement& DeleteMessageFilesStatement();
SQLiteStatement& SelectMaxNotationFileIdStatement();
// How often the statements were prepared since the process began.
std::uint32_t PreparationCount();

// While a batch lives, row reads on the shared connection share one read transaction, begun
// by the first read that joins and ended with the outermost batch; only reads may run in it.
class ReadBatch {
 public:
  ReadBatch();
  ~ReadBatch();
  ReadBatch(const ReadBatch&) = delete;
  ReadBatch& operator=(const ReadBatch&) = delete;
};
// Called before a row read on the shared connection: begins the batch's transaction if one
// is wanted and none is open.
void JoinReadBatch();
bool InReadBatch();
// Runs `end` once when the outermost batch ends (what readers kept for the batch goes).
void AtReadBatchEnd(std::function<void()> end);

void Checkpoint();
// Once per pass of the service loop: moves what the shared connection committed to the
// write-ahead log since the last call into the file, one checkpoint for all of the pass's saves.
// SQLite's own checkpoints meet a file that takes no writes (pinned, a read-only mount, a full
// disk) without a word while the log grows; here it is told once by the door's line naming the
// file, and the saves stay in the log, which the next start reads. Does nothing when nothing
// was written since. Never raises.
void SettleSaves();
// Every row of one site, from the four site tables, on a private connection.
void DeleteSiteRows(UText siteName);

void ReplaceSiteRow(sqlite3* connection, const SiteRow& row);
void ReplaceMessageFileRow(sqlite3* connection, UText siteName, UText fileName, std::uint32_t fileId,
                           std::uint32_t size, std::uint32_t date, std::uint32_t bits);
void ReplaceSideLinedState(sqlite3* connection, UText siteName, std::uint32_t fileId, const SideLinedState& state);
// Appends the fingerprints stored for one file to `state`; `statement` is the fingerprint
// SELECT (shared or private).
void ReadInspectionFingerprints(SideLinedState& state, sqlite3_stmt* statement, UText siteName,
                                std::uint32_t fileId);

// Binding as the site code does: a text without storage binds as the empty text, never NULL;
// unsigned 32-bit values bind as 64-bit integers.
void BindText(sqlite3_stmt* statement, int index, UText text);
void BindUInt32(sqlite3_stmt* statement, int index, std::uint32_t value);
// A 64-bit column that must fit 32 bits; out_of_range "SQLite integer value out of range".
std::uint32_t ColumnUInt32(sqlite3_stmt* statement, int column);
std::string ColumnString(sqlite3_stmt* statement, int column);
// The CurrentManyVersion blob: the trimmed components behind a count byte; an empty blob is
// the zero version.
std::string ManyVersionBlob(const ManyVersion& version);
ManyVersion ReadManyVersionBlob(UText blob);
// A write that failed while the file, or its folder, takes none: told once by the door's line
// naming the file, with what the agent does `instead`; false when the file takes writes.
bool TellWhenRefusingWrites(const std::string& instead);

// Upkeep ---------------------------------------------------------------------------------

// An open read-write connection, or an empty one when no file is there, the file is
// read-only or anything fails; never throws.
SQLiteDatabase OpenIfWritable();
// A connection for reading the sites' rows: read-write where the file allows it, else
// read-only; with `onlyRead`, read-only whatever the file allows. Empty when no file is there
// or it cannot be opened at all; `unreadable` then tells the second case. Never throws.
SQLiteDatabase OpenForReading(bool& unreadable, bool onlyRead);
// What the site tables of the open database lack ("the table X", "the column Y of the table
// X"), or "" when it holds all of them or no table at all.
std::string MissingSchemaPart(sqlite3* connection);
// Once per process: a file that quick_check finds corrupt, that is no database at all, or that
// lacks a site table or column, is moved aside so that a fresh one is made; a file that is
// merely busy or locked is left.
void CheckIntegrity(SiteDatabaseLogCallback log);
// For a process that starts over on another storage folder: the next check runs again.
void ClearCheckFlag();
// Deletes the rows of sites without a site-data record, then compacts; never throws.
void PurgeUnknownSites();
// Replaces the stored allowed URLs by `urls` and hands back those stored before.
void SaveAllowedSites(const AllowedSiteSet& urls, AllowedSiteSet& previous);

}  // namespace SiteDatabase

// Moves the file to the first free ".bak" name (MoveAside) and gives that name back; a
// database's "-wal" and "-shm" companions go along, so the moved copy stays whole.
FileLocation MoveFileAside(const FileLocation& location);
