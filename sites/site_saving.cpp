// Writing a site to the site database and reading its file rows back: the site row with its
// check value, one MESSAGEFILE_INFO row per content item, and each item's side-lined
// fingerprints or notation rows.
#include <sqlite3.h>

#include <algorithm>

#include "data/binary/binary_primitives.h"
#include "settings/debug_messages.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/site.h"
#include "sites/site_check_value.h"
#include "sites/site_data_list.h"
#include "sites/site_database.h"

namespace {

constexpr std::uint32_t kFirstFlagBit = 1;
constexpr std::uint32_t kSideLinedBit = 2;
constexpr std::uint32_t kThirdFlagBit = 4;

std::uint32_t Seconds(std::int64_t microseconds) { return static_cast<std::uint32_t>(microseconds / 1000000); }

SiteRow RowOf(Site& site, std::uint32_t position) {
  SiteRow row;
  row.siteName = site.Name();
  row.siteVersion = SiteDatabase::kCurrentRowVersion.ToStdString();
  row.siteType = site.Descriptor().FormatTypeTag().ToStdString();
  row.siteURL = site.URL();
  row.position = position;
  row.siteReplyTo = site.ReplyTo();
  row.startDate = Seconds(site.statistics.startDate);
  row.lastDate = Seconds(site.statistics.lastDate);
  row.lastScheduled = Seconds(site.statistics.lastScheduled);
  row.scheduleOption = site.scheduleOption;
  row.userRepeat = site.userRepeat;
  row.publisherRepeat = site.publisherRepeat;
  row.currentVersion = site.currentVersion;
  row.currentManyVersion = SiteDatabase::ManyVersionBlob(site.manyVersion);
  row.totalEvaluationTime = site.statistics.totalEvaluationTime;
  row.numberOfEvaluations = site.statistics.numberOfEvaluations;
  row.lastStatus = site.statistics.lastStatus ? 1 : 0;
  row.protect = site.protect ? 1 : 0;
  row.failuresCount = site.statistics.failuresCount;
  row.skipGatheringCount = site.statistics.skipGatheringCount;
  row.originatingClientVersion = Version::FormatText(site.originatingClientVersion);
  row.upgradeFaults = site.upgradeFaults;
  row.lastCounted = Seconds(site.lastCounted);
  row.siteFlags = site.siteFlags;
  return row;
}

// Binds the site name and runs one shared statement; `bind` adds the other parameters.
template <typename Bind>
void RunShared(SQLiteStatement& statement, const std::string& siteName, Bind bind) {
  sqlite3_stmt* s = statement.Handle();
  SiteDatabase::BindText(s, 1, UText(siteName));
  bind(s);
  SQLiteRun run(s);
  SQLiteStatement::Step(run);
}

void StoreFingerprints(const std::string& siteName, const ContentItem& item) {
  RunShared(SiteDatabase::DeleteSideLinedStateStatement(), siteName,
            [&](sqlite3_stmt* s) { SiteDatabase::BindUInt32(s, 2, item.fileId); });
  for (std::size_t i = 0; i < item.sideLinedState.Count(); ++i) {
    unsigned char bytes[SideLinedState::kFingerprintBytes];
    SideLinedState::Serialize(item.sideLinedState.At(i), bytes);
    RunShared(SiteDatabase::InsertSideLinedStateStatement(), siteName, [&](sqlite3_stmt* s) {
      SiteDatabase::BindUInt32(s, 2, item.fileId);
      SiteDatabase::BindUInt32(s, 3, static_cast<std::uint32_t>(i));
      const char* begin = reinterpret_cast<const char*>(bytes);
      SQLiteStatement::BindBytes(s, 4, UText(begin, begin + sizeof bytes), SQLiteStatement::Transient());
    });
  }
}

void EmitLocationMessage(const char* text, const FileLocation& location) {
  std::string message = text;
  message += ' ';
  message += location.DisplayText();
  EmitDebugMessage(UText(message));
}

}  // namespace

bool Site::IsMasterActionSite() const {
  return descriptor_.IsActionSite() && !descriptor_.IsOperatorSite() && !descriptor_.IsMailboxSite() &&
         !descriptor_.IsCustomSite();
}

void Site::Save(std::uint32_t position) {
  SiteContentServices& content = SiteContentServices::Instance();
  content.OpenMarkedForSite(*this);
  ClientCpuBudget::Check();

  SiteRow row = RowOf(*this, position);
  SiteCheckValue check;
  SiteRowChecksum(check, row, manyVersion);

  sqlite3* connection = SiteDatabase::Shared().Handle();
  SQLiteDatabase::Exec(connection, SiteDatabase::CacheSizePragma(workingCacheSize).c_str());
  try {
    SQLiteTransaction transaction(connection);
    check.UInt64(SaveFileRows(connection));
    row.checkValue = check.Value();
    SiteDatabase::ReplaceSiteRow(connection, row);
    transaction.CommitWithRetry();
  } catch (...) {
    // Every caller's failure, where the file or its folder takes no writes, is told once here.
    SiteDatabase::TellWhenRefusingWrites("the agent goes on with its sites as it holds them and saves them again later");
    throw;
  }
  SQLiteDatabase::Exec(connection, SiteDatabase::CacheSizePragma(restingCacheSize).c_str());
  SiteDatabase::SettleSaves();

  CloseDataFile();
  std::uint32_t count = 0;
  for (ContentItem* item = firstItem_; item; item = item->next) {
    content.CloseNotationFile(*item);
    if (++count % 16 == 0) ClientCpuBudget::Check();
  }
  content.SaveOmittedFiles(*this);
  changed_ = false;
}

std::uint64_t Site::SaveFileRows(sqlite3* connection) {
  SiteContentServices& content = SiteContentServices::Instance();
  ClientCpuBudget::Check();
  RunShared(SiteDatabase::DeleteMessageFilesStatement(), name_, [](sqlite3_stmt*) {});

  std::uint32_t lastUsedId = 0;
  {
    SQLiteStatement& statement = SiteDatabase::SelectMaxNotationFileIdStatement();
    SiteDatabase::BindText(statement.Handle(), 1, UText(name_));
    SQLiteRun run(statement.Handle());
    if (SQLiteStatement::Step(run) == SQLiteStatement::Row) lastUsedId = SiteDatabase::ColumnUInt32(run.statement, 0);
  }
  // Side-lined items have no notation rows; a new id must not repeat one of theirs, nor one of
  // the dropped items, whose rows are deleted after the new items' rows are written.
  for (const ContentItem* item = firstItem_; item; item = item->next) lastUsedId = std::max(lastUsedId, item->fileId);
  for (const std::uint32_t id : droppedFileIds) lastUsedId = std::max(lastUsedId, id);

  std::uint64_t sum = 0;
  std::uint32_t count = 0;
  for (ContentItem* item = firstItem_; item; item = item->next) {
    if (item->size > 0xFFFFFFFFu) throw RequiredValueWouldOverflow();
    if (item->fileId == 0) item->fileId = ++lastUsedId;
    const std::uint32_t bits = (item->firstFlag ? kFirstFlagBit : 0) | (item->sideLined ? kSideLinedBit : 0) |
                               (item->thirdFlag ? kThirdFlagBit : 0);
    const auto size = static_cast<std::uint32_t>(item->size);
    const std::uint32_t date = Seconds(item->date);
    RunShared(SiteDatabase::InsertMessageFileStatement(), name_, [&](sqlite3_stmt* s) {
      SiteDatabase::BindText(s, 2, UText(item->fileName));
      SiteDatabase::BindUInt32(s, 3, item->fileId);
      SiteDatabase::BindUInt32(s, 4, size);
      SiteDatabase::BindUInt32(s, 5, date);
      SiteDatabase::BindUInt32(s, 6, bits);
    });
    SiteCheckValue fileCheck;
    FileRowChecksum(fileCheck, UText(item->fileName), item->fileId, size, date, bits);
    if (item->sideLined) {
      StoreFingerprints(name_, *item);
    } else {
      item->notationCheckValue = content.StoreNotations(*item, connection);
      fileCheck.UInt32(item->notationCheckValue);
    }
    sum += fileCheck.Value();
    if (++count % 16 == 0) ClientCpuBudget::Check();
  }

  for (const std::uint32_t id : droppedFileIds) {
    RunShared(SiteDatabase::DeleteNotationFileStatement(), name_,
              [&](sqlite3_stmt* s) { SiteDatabase::BindUInt32(s, 2, id); });
    RunShared(SiteDatabase::DeleteSideLinedStateStatement(), name_,
              [&](sqlite3_stmt* s) { SiteDatabase::BindUInt32(s, 2, id); });
  }
  droppedFileIds.clear();
  return sum;
}

std::uint64_t Site::LoadFileRows(sqlite3* connection) {
  SiteContentServices& content = SiteContentServices::Instance();
  SQLiteDatabase::Exec(connection, SiteDatabase::CacheSizePragma(workingCacheSize).c_str());
  std::uint64_t sum = 0;
  {
    SQLiteTransaction transaction(connection);
    {
      SQLiteStatement& statement = SiteDatabase::SelectMessageFilesStatement();
      SiteDatabase::BindText(statement.Handle(), 1, UText(name_));
      SQLiteRun run(statement.Handle());
      std::uint32_t count = 0;
      while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
        sqlite3_stmt* s = run.statement;
        const std::string fileName = SiteDatabase::ColumnString(s, 0);
        const std::uint32_t id = SiteDatabase::ColumnUInt32(s, 1);
        const std::uint32_t size = SiteDatabase::ColumnUInt32(s, 2);
        const std::uint32_t date = SiteDatabase::ColumnUInt32(s, 3);
        const std::uint32_t bits = SiteDatabase::ColumnUInt32(s, 4);
        SiteCheckValue fileCheck;
        FileRowChecksum(fileCheck, UText(fileName), id, size, date, bits);
        // One plain name: a stored name must not reach outside the site folder.
        const FileLocation location = FileLocation::ChildNamed(siteFolder_, UText(fileName));
        // A content file that is gone keeps the items of its rows until its site's gather has
        // fetched it again (its notations tell it once): making the site anew for it would lose
        // what its actions did. A side-lined file has no rows to keep them by.
        if (!(bits & kSideLinedBit) || location.Exists()) {
          ContentItem* item = AdoptItem(content.MakeItem(*this, location, UText(fileName), size,
                                                         static_cast<std::int64_t>(date) * 1000000));
          item->fileId = id;
          item->thirdFlag = (bits & kThirdFlagBit) != 0;
          item->firstFlag = (bits & kFirstFlagBit) != 0;
          if (bits & kSideLinedBit) {
            SiteDatabase::ReadInspectionFingerprints(item->sideLinedState,
                                                     SiteDatabase::SelectInspectionFingerprintsStatement().Handle(),
                                                     UText(name_), id);
            EmitLocationMessage("Loading file to side line.", location);
            item->sideLined = true;
          } else {
            ChecksumReceiver notations;
            notations.Begin();
            content.RestoreNotations(*item, connection, notations);
            item->notationCheckValue = ~notations.crc;
            fileCheck.UInt32(item->notationCheckValue);
          }
        }
        sum += fileCheck.Value();
        if (++count % 8 == 0) ClientCpuBudget::Check();
      }
    }
    transaction.Commit();
  }
  SQLiteDatabase::Exec(connection, SiteDatabase::CacheSizePragma(restingCacheSize).c_str());
  return sum;
}

void Site::SaveLogged() {
  SiteData* record = Record();
  if (!record) return;
  try {
    Save(record->position);
  } catch (...) {
    EmitDebugMessage(UText("ERROR saving the site " + name_));
  }
}

void Site::SaveAfterGather() {
  ClientCpuBudget::Check();
  statistics.lastScheduled = 0;
  statistics.skipGatheringCount = 0;
  PassVersionsToRecord();
  changed_ = true;
  SaveLogged();
}
