// A notation is the agent's 104-byte stored record of one content item, big-endian; the child
// reads three bits of its flag word and its item id. A row whose blob has another length (or
// none) counts as a notation of zeros, which no lookup matches.
#include "tools/evalq/child_notations.h"

#include "platform/files/byte_cursor.h"
#include "settings/sqlite_access.h"
#include "sites/client_directories.h"
#include "sites/site_data_list.h"

namespace {

constexpr std::size_t kNotationSize = 104;
constexpr std::uint32_t kRelevantFlag = 0x8;
constexpr std::uint32_t kLeafFlag = 0x10;
constexpr std::uint32_t kOfferFlag = 0x2000;
constexpr std::size_t kIdOffset = 16;

constexpr const char* kSelectNotations = "SELECT NotationBuffer FROM NOTATION_FILE WHERE Site_Name = ?";

}  // namespace

// A missing database file is a successful read of nothing: the state becomes Read, and
// RetryFailedLoad won't cause another attempt.
bool ChildNotations::Load() {
  records_.clear();
  const FileLocation file = StorageLocations::SiteDatabaseFile();
  if (!file.Exists()) return true;
  try {
    SQLiteDatabase database = OpenSQLiteDatabaseForLocation(file, busyWait_, 1);
    SQLiteStatement select = SQLiteDatabase::Prepare(database.Handle(), kSelectNotations);
    for (SiteData* site = SiteDataList::Head(); site; site = site->next) {
      const UText name = site->name.AsUText();
      SQLiteRun run(select.Handle());
      SQLiteStatement::BindText(run.statement, 1, name.begin, static_cast<int>(name.Length()),
                                SQLiteStatement::Transient());
      while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
        UText blob = SQLiteStatement::ColumnBlob(run.statement, 0);
        std::uint32_t flags = 0;
        std::int64_t id = 0;
        if (blob.begin && blob.Length() == kNotationSize) {
          UText cursor = blob;
          ByteCursor::ReadBigEndianU32(cursor, flags);
          // The id's offset counts from the start of the blob, not from where the flag read left
          // the cursor. The id takes bytes 16 to 23, which the length test has already shown to
          // exist.
          cursor.begin = blob.begin + kIdOffset;
          ByteCursor::ReadBigEndian64(cursor, id);
        }
        records_.push_back({name.ToStdString(), (flags & kRelevantFlag) != 0, (flags & kOfferFlag) != 0,
                            (flags & kLeafFlag) != 0, static_cast<std::uint64_t>(id)});
      }
    }
  } catch (const SQLite::Error&) {
    // Rows gathered before the error are dropped, so a lookup never walks a partial list.
    records_.clear();
    return false;
  }
  return true;
}

bool ChildNotations::Next(const SiteRecord* site, TarnelRecord& cursor, bool relevantOnly, bool offersOnly) {
  // The first lookup loads. Failed then sticks until RetryFailedLoad, so the lookups in between
  // return false without waiting on the database again.
  if (state_ == State::Unread) state_ = Load() ? State::Read : State::Failed;
  if (state_ != State::Read || !site) return false;
  // The search includes the cursor's own position, and a match at index 4 leaves it at 4. The
  // caller must advance it, or the same item is found again.
  for (std::size_t i = cursor.position; i < records_.size(); ++i) {
    const Record& record = records_[i];
    if (record.siteName != site->storedName) continue;
    // The leaf bit is required whatever was asked. Flags 0x18 (relevant and leaf) pass
    // relevantOnly but not offersOnly.
    if ((relevantOnly && !record.relevant) || (offersOnly && !record.offer) || !record.leaf) continue;
    cursor.position = static_cast<std::uint32_t>(i);
    cursor.id = record.id;
    cursor.relevant = record.relevant ? 1 : 0;
    cursor.unavailable = 0;
    cursor.headersUnavailable = 0;
    cursor.siteName = record.siteName;
    return true;
  }
  return false;
}

void ChildNotations::RetryFailedLoad() {
  // A list that was read stays as it is; only Failed goes back to Unread.
  if (state_ == State::Failed) state_ = State::Unread;
}
