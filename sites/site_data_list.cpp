// The site-data list, its start-up loading from the storage folder and the making of new site
// names.
#include "sites/site_data_list.h"

#include <sqlite3.h>

#include <cstring>

#include "data/system/site_data_texts.h"
#include "data/url/url_info.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/storage_locations.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "sites/client_directories.h"
#include "sites/legacy_site_data.h"

namespace {

// Keeps the process's site records in one singly linked list, ordered by position and then by
// name, and fills it from the storage folder. LoadFromDb walks the folders, takes each header
// through ReadSiteRecord, settles two folders of one URL by their last dates and hands the winner
// to AddOrReplace, the one way into the list. The list owns its records: AddOrReplace gives them
// up to it and Remove deletes them, so a pointer to a record is good only until then. Lookups walk
// from the head, and the setters go through them and move the change count.
struct ListState {
  SiteData* head = nullptr;
  std::uint32_t count = 0;
  // Points into the list and owns nothing. Remove clears it with its record, and choosing another
  // current site does not move the change count.
  SiteData* current = nullptr;
  std::uint32_t changes = 0;
};

ListState& TheList() {
  static ListState state;
  return state;
}

// Position decides first: position 2 "b" goes before 2 "ba", and both go before 3 "a". Case counts
// here, unlike in FindByName, so "Z" goes before "a".
bool GoesBefore(const SiteData& record, const SiteData& listed) {
  if (record.position != listed.position) return record.position < listed.position;
  // Byte order over the common length, then the shorter first.
  return record.name.AsUText().View() < listed.name.AsUText().View();
}

void Insert(SiteData* record) {
  ListState& list = TheList();
  // Walking the links instead of the records spares a special case for an empty list or a new
  // head. The walk stops at the first record that the new one strictly precedes, so an equal one
  // goes behind those already there.
  SiteData** link = &list.head;
  while (*link && !GoesBefore(*record, **link)) link = &(*link)->next;
  record->next = *link;
  *link = record;
  ++list.count;
  ++list.changes;
}

void DeleteSiteFolderAt(const FileLocation& folder) {
  try {
    StoredDoor::Delete(StoredRow::SiteFolder, folder);
  } catch (...) {
    // A folder that cannot be deleted now is met again at the next start.
  }
}

// One row's columns as SQLite gives them; whether their values make a header is judged apart,
// so that a failure of the database is never taken for a damaged row.
struct DatabaseRow {
  std::string type;
  std::string url;
  std::int64_t position = 0;
  // Dates are whole seconds in the database; HeaderFromRow turns them into the microseconds of the
  // list.
  std::int64_t startDate = 0;
  std::int64_t lastDate = 0;
  std::int32_t scheduleOption = 0;
  std::int64_t userRepeat = 0;
  std::int64_t publisherRepeat = 0;
  std::int64_t currentVersion = 0;
  std::string manyVersion;
};

// False when the row is of another version than the two the database holds; SQLite's failures
// pass.
bool ReadDatabaseRow(sqlite3* connection, UText name, DatabaseRow& row) {
  {
    // ReadSiteRecord has already counted exactly one row for the name, so a single step lands on
    // it. The block ends this statement before the next one is prepared.
    SQLiteStatement version =
        SQLiteDatabase::Prepare(connection, "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?");
    SiteDatabase::BindText(version.Handle(), 1, name);
    SQLiteRun run(version.Handle());
    SQLiteStatement::Step(run);
    const std::string text = SiteDatabase::ColumnString(run.statement, 0);
    if (text != SiteDataTexts::Version118.View() && text != SiteDataTexts::Version117.View()) return false;
  }
  // The column numbers below follow the order of this SELECT; a column added in the middle moves
  // all those after it.
  SQLiteStatement statement = SQLiteDatabase::Prepare(
      connection,
      "SELECT SiteType, SiteURL, Position, Stats_StartDate, Stats_LastDate, ScheduleOption, ScheduleUserRepeat, "
      "SchedulePublisherRepeat, CurrentVersion, CurrentManyVersion FROM SITEDATA_INFO WHERE SiteName = ?");
  SiteDatabase::BindText(statement.Handle(), 1, name);
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
  sqlite3_stmt* s = run.statement;
  // Texts and the blob are copied into the row, because SQLite's column memory does not outlast
  // the statement's run.
  row.type = SiteDatabase::ColumnString(s, 0);
  row.url = SiteDatabase::ColumnString(s, 1);
  row.position = SQLiteStatement::ColumnInt64(s, 2);
  row.startDate = SQLiteStatement::ColumnInt64(s, 3);
  row.lastDate = SQLiteStatement::ColumnInt64(s, 4);
  row.scheduleOption = SQLiteStatement::ColumnInt(s, 5);
  row.userRepeat = SQLiteStatement::ColumnInt64(s, 6);
  row.publisherRepeat = SQLiteStatement::ColumnInt64(s, 7);
  row.currentVersion = SQLiteStatement::ColumnInt64(s, 8);
  row.manyVersion = SQLiteStatement::ColumnBlob(s, 9).ToStdString();
  return true;
}

// 0 and 4294967295 fit; -1 and 4294967296 do not.
bool FitsUInt32(std::int64_t value) { return value >= 0 && value <= 0xFFFFFFFFll; }

// False for a row whose integers do not fit their 32 bits or whose many-part version cannot be
// read: such a row is no header.
bool HeaderFromRow(const DatabaseRow& row, SiteHeader& header) {
  // Tested before the casts below, which would otherwise silently cut a value down. The schedule
  // option is absent because it is read as a 32-bit integer already.
  for (const std::int64_t value : {row.position, row.startDate, row.lastDate, row.userRepeat, row.publisherRepeat,
                                   row.currentVersion})
    if (!FitsUInt32(value)) return false;
  try {
    // An empty blob gives a default version and is no failure; only bytes that cannot be read
    // throw.
    header.manyVersion = SiteDatabase::ReadManyVersionBlob(UText(row.manyVersion));
  } catch (...) {
    return false;
  }
  header.descriptor.Parse(UText(row.type));
  header.url = row.url;
  header.position = static_cast<std::uint32_t>(row.position);
  // Seconds to microseconds: 1700000000 becomes 1700000000000000. With the 32-bit limit tested
  // above the product stays far inside 64 bits.
  header.startDate = row.startDate * 1000000;
  header.lastDate = row.lastDate * 1000000;
  // The column is signed, so a stored -1 becomes 4294967295 again, the reverse of the cast in
  // ReplaceSiteRow.
  header.scheduleOption = static_cast<std::uint32_t>(row.scheduleOption);
  header.userRepeat = static_cast<std::uint32_t>(row.userRepeat);
  header.publisherRepeat = static_cast<std::uint32_t>(row.publisherRepeat);
  header.currentVersion = static_cast<std::uint32_t>(row.currentVersion);
  return true;
}

// Leaves out the space. Bytes from 0x80 up fail whether char is signed (below '!') or unsigned
// (above '~').
bool IsPrintable(char c) { return c >= '!' && c <= '~'; }
bool IsPrintableOrSpace(char c) { return c >= ' ' && c <= '~'; }

}  // namespace

// Use the result only while `version` lives. These are the bytes in memory order, not the format
// that ManyVersionBlob writes to the database.
UText ManyVersionBytes(const ManyVersion& version) {
  const char* begin = reinterpret_cast<const char*>(version.components.data());
  return UText(begin, begin + SiteData::kManyVersionBytes);
}

ManyVersion ManyVersionFromBytes(const unsigned char* bytes) {
  // The copy below fills the components exactly; a change of their size stops the build here
  // instead of overrunning them.
  static_assert(sizeof(ManyVersion::components) == SiteData::kManyVersionBytes);
  ManyVersion version;
  std::memcpy(version.components.data(), bytes, SiteData::kManyVersionBytes);
  return version;
}

namespace SiteDataList {

SiteData* Head() { return TheList().head; }
std::uint32_t Count() { return TheList().count; }
std::uint32_t ChangeCount() { return TheList().changes; }
// Assigning through this reference skips the membership walk that SetCurrentSite makes.
SiteData*& Current() { return TheList().current; }

SiteData* SetCurrentSite(SiteData* record) {
  SiteData* previous = TheList().current;
  // Only addresses are compared and `record` is never read through, because CurrentSiteScope may
  // hand back a record that was removed while the scope lived. Such a record, like a null one,
  // leaves `listed` null.
  SiteData* listed = nullptr;
  for (SiteData* at = Head(); at && record; at = at->next)
    if (at == record) listed = record;
  TheList().current = listed;
  return previous;
}

SiteData* SetCurrentSiteByURL(UText url) {
  if (url.Length() == 0) return TheList().current;
  return SetCurrentSite(FindByURL(url));
}

SiteData* FindByName(UText name) {
  for (SiteData* record = Head(); record; record = record->next) {
    // At most one record can match, since AddOrReplace removes the old holder of a name before it
    // inserts.
    if (UTextEqualsIgnoringCase(record->name.AsUText(), name)) return record;
  }
  return nullptr;
}

SiteData* FindByURL(UText url) {
  for (SiteData* record = Head(); record; record = record->next) {
    // The first match in list order wins. AddOrReplace does not keep URLs unique; LoadFromDb
    // settles that before calling it.
    if (URLInfo::Compare(record->url.AsUText(), url)) return record;
  }
  return nullptr;
}

SiteData& AddOrReplace(const FileLocation& folder, UText name, UText url, const SiteDescriptor& descriptor,
                       std::uint32_t position, std::int64_t startDate, std::int64_t lastDate,
                       std::uint32_t scheduleOption, std::uint32_t currentVersion, const ManyVersion& manyVersion,
                       std::uint32_t publisherRepeat, std::uint32_t userRepeat) {
  SiteData* existing = FindByName(name);
  if (existing && URLInfo::Compare(existing->url.AsUText(), url) && existing->descriptor.Equals(descriptor)) {
    return *existing;
  }
  // Built before the old record goes: a constructor that throws leaves the list as it was, and
  // arguments that point into the old record can still be read.
  auto record = std::make_unique<SiteData>(folder, name, url, descriptor, position, startDate, lastDate,
                                           scheduleOption, currentVersion, ManyVersionBytes(manyVersion),
                                           publisherRepeat, userRepeat);
  // This also clears the current site if it was the old record; the new one does not become
  // current in its place.
  if (existing) Remove(existing);
  SiteData* inserted = record.release();
  Insert(inserted);
  return *inserted;
}

void Remove(SiteData* record) {
  ListState& list = TheList();
  // A null or unlisted record matches no link, so the loop ends without doing anything.
  for (SiteData** link = &list.head; *link; link = &(*link)->next) {
    if (*link != record) continue;
    *link = record->next;
    --list.count;
    ++list.changes;
    if (list.current == record) list.current = nullptr;
    delete record;
    // The link now holds the following record, or null after the last, and another turn of the
    // loop would read through it.
    return;
  }
}

void RemoveByName(UText name) {
  if (SiteData* record = FindByName(name)) Remove(record);
}

// Takes the head each time, so three records move the change count by three and a listed current
// site ends as null.
void FreeAll() {
  while (Head()) Remove(Head());
}

// Like the setters below, it touches neither position nor name, so the record keeps its place in
// the order. The change counts even when the value is the same.
void SetStartDate(UText name, std::int64_t date) {
  if (SiteData* record = FindByName(name)) {
    record->startDate = date;
    ++TheList().changes;
  }
}

void SetPublisherRepeat(UText name, std::uint32_t seconds) {
  if (SiteData* record = FindByName(name)) {
    record->publisherRepeat = seconds;
    ++TheList().changes;
  }
}

void SetUserRepeat(UText name, std::uint32_t seconds) {
  if (SiteData* record = FindByName(name)) {
    record->userRepeat = seconds;
    ++TheList().changes;
  }
}

void SetScheduleOption(UText name, std::uint32_t option) {
  if (SiteData* record = FindByName(name)) {
    record->scheduleOption = option;
    ++TheList().changes;
  }
}

void SetVersionAndLastDate(UText name, std::int64_t lastDate, std::uint32_t currentVersion,
                           const ManyVersion& manyVersion) {
  SiteData* record = FindByName(name);
  if (!record) return;
  record->lastDate = lastDate;
  record->currentVersion = currentVersion;
  const UText bytes = ManyVersionBytes(manyVersion);
  std::memcpy(record->manyVersion, bytes.begin, SiteData::kManyVersionBytes);
  ++TheList().changes;
}

void ReplaceURL(UText oldURL, UText newURL) {
  if (SiteData* record = FindByURL(oldURL)) {
    // The name stays, and with it the record's place in the list.
    record->SetURL(newURL);
    ++TheList().changes;
  }
}

bool ReadSiteRecord(sqlite3* connection, UText name, SiteHeader& header, bool* databaseFailed) {
  if (connection) {
    try {
      // No row means that the site may still have its legacy file, so the rows are counted before
      // any is read.
      SQLiteStatement count =
          SQLiteDatabase::Prepare(connection, "SELECT COUNT(*) FROM SITEDATA_INFO WHERE SiteName = ?");
      SiteDatabase::BindText(count.Handle(), 1, name);
      std::uint32_t rows = 0;
      {
        SQLiteRun run(count.Handle());
        SQLiteStatement::Step(run);
        rows = SiteDatabase::ColumnUInt32(run.statement, 0);
      }
      if (rows == 1) {
        DatabaseRow row;
        // With one row the answer is final: a row of another version or with values that do not
        // fit gives false, and the legacy file is not tried.
        return ReadDatabaseRow(connection, name, row) && HeaderFromRow(row, header);
      }
    } catch (...) {
      if (databaseFailed) *databaseFailed = true;
      return false;
    }
  }
  try {
    // A failure here counts as no header and does not set `databaseFailed`, so a maintaining
    // LoadFromDb may then delete the folder.
    return LegacySiteData::ReadHeader(ClientDirectories::SiteDataFile(name), header);
  } catch (...) {
    return false;
  }
}

bool LoadFromDb(bool maintain, URLCallback onURL, SiteDatabaseLogCallback log) {
  if (maintain) SiteDatabase::CheckIntegrity(log);
  FreeAll();
  // A database this process may only read still names its sites; one that cannot be opened at
  // all says nothing of them, so no folder is deleted for want of its row.
  bool unreadable = false;
  SQLiteDatabase connection = SiteDatabase::OpenForReading(unreadable, !maintain);
  bool result = true;
  UnixPlatform::FileLoop loop;
  StoredDoor::StartListing(StoredRow::DataFolder, StorageLocations::StorageFolder(), loop);
  for (; loop.HasCurrent(); loop.Advance()) {
    const FileEntry& entry = loop.Current();
    // The exception leaves LoadFromDb: records added so far stay listed, and the purge at the end
    // is not reached, so rows of sites not yet met are kept.
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (StorageLocations::IsReservedFolderName(entry.location)) continue;
    const FileName folderName = entry.location.Name();
    const std::string name = folderName.Key().ToStdString();
    // A name that cannot be a site folder was never made by the agent, and what the agent set
    // aside is kept for whoever looks: both left alone.
    if (!ClientDirectories::IsSafeSiteName(UText(name)) || StoredInventory::IsSetAsideName(name)) continue;
    if (!entry.status.ShowsFolder()) {
      // A file or a dangling link where a site's folder belongs: set aside, and the site is
      // made anew as one whose folder is missing. The query tools only read: they pass it by.
      if (!maintain) continue;
      // Read only to learn whether the site is known; its values are dropped. Without a header the
      // entry stays where it lies.
      SiteHeader header;
      bool failed = unreadable;
      if (connection.Handle() && ReadSiteRecord(connection.Handle(), UText(name), header, &failed))
        StoredInventory::Prepare(StoredRow::SiteFolder, entry.location);
      continue;
    }

    SiteHeader header;
    // Starts true when the database could not be opened, and ReadSiteRecord never resets it, so a
    // missing legacy file alone then deletes no folder.
    bool databaseFailed = unreadable;
    if (!ReadSiteRecord(connection.Handle(), UText(name), header, &databaseFailed)) {
      result = false;
      if (maintain) {
        if (log) log(UText("MessageLoadSiteFailed"), UText(name), 2);
        // A database that failed says nothing of the site: its folder stays for the next start.
        if (!databaseFailed) DeleteSiteFolderAt(entry.location);
      }
      continue;
    }
    // Called before URLs are compared, so it also hears of a folder that loses to another one.
    if (onURL) onURL(UText(header.url), UText(name));
    SiteData* sameURL = FindByURL(UText(header.url));
    // The later last date wins and a tie keeps the folder listed first: against a listed 200, a
    // new 200 loses and 201 wins.
    if (sameURL && static_cast<std::uint64_t>(header.lastDate) <= static_cast<std::uint64_t>(sameURL->lastDate)) {
      if (maintain) DeleteSiteFolderAt(entry.location);
      continue;
    }
    if (sameURL) {
      // Must come before Remove, which deletes the record that holds this folder location.
      if (maintain) DeleteSiteFolderAt(sameURL->folder);
      Remove(sameURL);
    }
    AddOrReplace(entry.location, UText(name), UText(header.url), header.descriptor, header.position,
                 header.startDate, header.lastDate, header.scheduleOption, header.currentVersion, header.manyVersion,
                 header.publisherRepeat, header.userRepeat);
  }
  connection = SQLiteDatabase();
  // Runs last because rows of vanished sites are recognised by this list; before the loop was
  // done, sites not yet loaded would seem vanished.
  if (maintain) SiteDatabase::PurgeUnknownSites();
  return result;
}

// strchr also finds the terminating zero of its text, hence the separate test for '\0'. The
// printable tests in MakeUniqueName keep that character out.
bool IsNameCharAllowed(char c) { return std::strchr("*/:<>?\\|", c) == nullptr || c == '\0'; }

std::string MakeUniqueName(UText url, UText preferred) {
  if (SiteData* record = FindByURL(url)) return record->name.AsUText().ToStdString();
  std::string_view base = preferred.Length() > 0 ? preferred.View() : url.View();
  // Takes the last path part up to its first dot: "a/b/My Site.v2" gives "My Site", and a text
  // ending in "/" gives nothing.
  const std::size_t separator = base.find_last_of("/\\");
  if (separator != std::string_view::npos) base = base.substr(separator + 1);
  base = base.substr(0, base.find('.'));

  // A space may stand inside a name but not at either end: " *A b:c* " is trimmed to "A b:c" and
  // then loses the colon, giving "A bc".
  auto keep = [](char c, bool edge) { return (edge ? IsPrintable(c) : IsPrintableOrSpace(c)) && IsNameCharAllowed(c); };
  std::size_t first = 0;
  std::size_t last = base.size();
  while (first < last && !keep(base[first], true)) ++first;
  while (last > first && !keep(base[last - 1], true)) --last;
  std::string name;
  for (std::size_t i = first; i < last; ++i) {
    if (keep(base[i], false)) name += base[i];
  }
  // A leading "__" is the storage folder's reserved prefix; such a folder is never a site's.
  while (name.size() >= 2 && name[0] == '_' && name[1] == '_') name.erase(0, 1);
  if (name.empty()) name = "Unnamed";

  if (!FindByName(UText(name))) return name;
  // With "News" taken the candidates run from "News.0" to "News.1000". Only the list is asked, not
  // the storage folder.
  for (int n = 0; n <= 1000; ++n) {
    std::string candidate = name + "." + std::to_string(n);
    if (!FindByName(UText(candidate))) return candidate;
  }
  return {};
}

}  // namespace SiteDataList
