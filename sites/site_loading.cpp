// Loading a stored site and upgrading older rows.
#include "sites/site_loading.h"

#include <sqlite3.h>

#include <limits>
#include <stdexcept>

#include "data/files/format_error.h"
#include "data/system/site_data_texts.h"
#include "data/url/url_info.h"
#include "platform/failure_log.h"
#include "platform/files/file_paths.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/stored_inventory.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_folders.h"
#include "settings/debug_messages.h"
#include "settings/guard_receiver.h"
#include "sites/client_cpu_budget.h"
#include "sites/client_directories.h"
#include "sites/legacy_site_data.h"
#include "sites/masthead.h"
#include "sites/site_check_value.h"
#include "sites/site_data_list.h"

namespace {

// Mask for File_Bits. A file row with this bit set keeps fingerprints in SIDELINED_STATE; one
// without it has notation rows. Bits of 3 give 3 & 2 = 2, side-lined; bits of 1 give 0.
constexpr std::uint32_t kSideLinedBit = 2;

// Replaced through InstallMastheadReader. With a null reader, ApplyMasthead accepts a site that
// has its own masthead without mending or reading that file, and leaves organization and
// registrarKind as they were.
SiteLoader::MastheadReader mastheadReader = SiteLoader::ParseSiteMasthead;
// Borrowed, not owned: ParseSiteMasthead builds a new GuardReceiver from it on each call, so the
// context must stay valid for as long as mastheads are parsed.
InspectorContext* guardContext = nullptr;

// ReadSiteRow reads these columns by position, 0 for SiteVersion up to 23 for CheckValue, so a
// column added or moved here needs its index changed there too. SiteName is not selected; the
// reader takes it from its argument.
const char* const kSelectSiteRow =
    "SELECT SiteVersion, SiteType, SiteURL, Position, SiteReplyTo,Stats_StartDate, Stats_LastDate, "
    "Stats_LastScheduled, ScheduleOption, ScheduleUserRepeat, SchedulePublisherRepeat,CurrentVersion, "
    "CurrentManyVersion, Stats_TotalEvaluationTime, Stats_NumberOfEvaluations, Stats_LastStatus,Protect, "
    "Stats_FailuresCount, Stats_SkipGatheringCount, OriginatingClientVersion, XForm115Faults,LastCountedTag, "
    "SiteFlagsTag, CheckValue FROM SITEDATA_INFO WHERE SiteName = ?";

// Load passes the shared connection's statements, so the count does not come through its private
// connection. Step's result is not looked at, which relies on a statement that yields a row even
// when nothing matches, as a COUNT does.
std::uint32_t CountRows(SQLiteStatement& statement, UText name) {
  SiteDatabase::BindText(statement.Handle(), 1, name);
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
  return SiteDatabase::ColumnUInt32(run.statement, 0);
}

std::string StoredVersion(sqlite3* connection, UText name) {
  SQLiteStatement statement =
      SQLiteDatabase::Prepare(connection, "SELECT SiteVersion FROM SITEDATA_INFO WHERE SiteName = ?");
  SiteDatabase::BindText(statement.Handle(), 1, name);
  SQLiteRun run(statement.Handle());
  SQLiteStatement::Step(run);
  return SiteDatabase::ColumnString(run.statement, 0);
}

// The type text formatted again from the parsed descriptor, as the check value covers it.
std::string NormalisedType(const std::string& stored, SiteDescriptor& descriptor) {
  // The descriptor is a second result: Load goes on to choose the site's kind from it. Both the
  // upgrade and the load format the text this way before the checksum, so both sum the same text.
  descriptor.Parse(UText(stored));
  return descriptor.FormatTypeTag().ToStdString();
}

// The common name wins. Otherwise the organization text is cut at its first comma: "Example Org,
// Unit 4" gives "Example Org", and a text without a comma is taken whole, since find then returns
// npos.
std::string OrganizationOf(const Masthead& masthead) {
  if (!masthead.organizationCommonName.empty()) return masthead.organizationCommonName;
  return masthead.organization.substr(0, masthead.organization.find(','));
}

// Copies the row's statistics and schedule into the site. The row holds seconds and the site
// microseconds; the cast to 64 bits comes before the multiplication because 1700000000 * 1000000
// is far beyond 32 bits.
void ApplyRow(Site& site, const SiteRow& row) {
  site.ClearChanged();
  site.statistics.startDate = static_cast<std::int64_t>(row.startDate) * 1000000;
  site.statistics.lastDate = static_cast<std::int64_t>(row.lastDate) * 1000000;
  site.statistics.lastScheduled = static_cast<std::int64_t>(row.lastScheduled) * 1000000;
  // A start date of 0 means none was recorded: counting starts now, and the site's record in
  // SiteDataList gets the same value. This must follow ClearChanged, or the change mark would be
  // lost.
  if (row.startDate == 0) {
    site.statistics.startDate = CurrentTimeValue();
    SiteDataList::SetStartDate(UText(site.Name()), site.statistics.startDate);
    site.MarkChanged();
  }
  site.statistics.totalEvaluationTime = row.totalEvaluationTime;
  site.statistics.numberOfEvaluations = row.numberOfEvaluations;
  site.statistics.lastStatus = row.lastStatus != 0;
  site.statistics.failuresCount = row.failuresCount;
  site.statistics.skipGatheringCount = row.skipGatheringCount;
  site.protect = row.protect != 0;
  site.scheduleOption = row.scheduleOption;
  site.userRepeat = row.userRepeat;
  site.publisherRepeat = row.publisherRepeat;
}

// A site's own masthead that is no file (missing, a folder, a dangling link) or one the agent may
// not read and write is made again from the copy the agent installed beside it, or for the
// action site from the deployment's: without it the load would fail and the site be made anew,
// losing its actions' states. What stands in its place goes aside by the stored-things rule,
// whose line tells it; a missing one is told here. Without either copy the load goes on to its
// failure.
void MendOwnMasthead(const Site& site) {
  const FileLocation own = ClientDirectories::LocalMastheadFile(site.LocalFolder());
  FileLocation aside;
  if (!StoredInventory::Prepare(StoredRow::SiteMastheadFile, own, 0777, &aside)) return;
  FileStatus status;
  // LStat looks at the link itself, so a symbolic link does not count as a regular file, even one
  // that leads to a good masthead.
  FileStatus::LStat(status, own);
  if (status.ShowsRegularFile()) return;
  FileLocation source = ClientDirectories::MastheadPathIn(site.LocalFolder());
  FileStatus sourceStatus;
  FileStatus::LStat(sourceStatus, source);
  // The deployment's masthead stands in for the master action site alone; another site without an
  // installed copy is left unmended, and the reader then meets whatever is there.
  if (!sourceStatus.ShowsRegularFile() && site.IsMasterActionSite()) {
    source = GetActionMastheadLocation();
    FileStatus::LStat(sourceStatus, source);
  }
  if (!sourceStatus.ShowsRegularFile()) return;
  // The site's installed copy, or the deployment's masthead wherever its setting places it.
  UnixPlatform::FileReadingPath input;
  if (StoredDoor::Names(StoredRow::SiteInstalledMasthead, source)) {
    StoredDoor::OpenExisting(StoredRow::SiteInstalledMasthead, source, input);
  } else if (StoredDoor::OpenStoredForReading(source, input) != StoredFound::Opened) {
    return;
  }
  StoredDoor::CopyOpened(input, std::numeric_limits<std::uint64_t>::max(), StoredRow::SiteMastheadFile, own);
  // An empty `aside` means that nothing stood in the masthead's place, so no other line has told
  // of it.
  if (aside.IsEmpty())
    FailureLog::Write(UText(own.NativePath() + " was missing and copied again from " + source.NativePath() + "."));
}

// The masthead step; false when the masthead names another gather URL.
bool ApplyMasthead(Site& site, Site* governing) {
  const SiteDescriptor& descriptor = site.Descriptor();
  // These kinds take their organization and registrar kind from the governing site, not from a
  // masthead of their own. The caller must pass that site: with null, the FormatError reaches
  // LoadSite's last handler, which wipes the site.
  if (descriptor.IsOperatorSite() || descriptor.IsCustomSite() || descriptor.IsMailboxSite()) {
    if (!governing) throw FormatError();
    site.organization = governing->organization;
    site.registrarKind = governing->registrarKind;
    return true;
  }
  if (!mastheadReader) return true;
  MendOwnMasthead(site);
  Masthead masthead;
  mastheadReader(ClientDirectories::LocalMastheadFile(site.LocalFolder()), masthead);
  if (!masthead.relevant) throw MastheadNotRelevant();
  if (masthead.gatherUrl.empty()) throw FormatError();
  // A mismatch is reported by returning false, not by a throw, so Load drops the object itself and
  // LoadSite's handlers do not run.
  if (!URLInfo::Compare(UText(masthead.gatherUrl), UText(site.URL()))) {
    FailureLog::Write(UText(ClientDirectories::LocalMastheadFile(site.LocalFolder()).NativePath() +
                            " names the gather URL " + masthead.gatherUrl + ", not its site's " + site.URL() +
                            ": the site is not loaded from its stored state."));
    return false;
  }
  site.organization = OrganizationOf(masthead);
  site.registrarKind = masthead.registrarKind;
  return true;
}

// Brings the row to the current version, reads it, proves it against its check value and only then
// applies the masthead and the omitted files. `made` is set as soon as the object exists, so that
// LoadSite knows after a throw whether there is an object to delete.
Site* Load(UText name, Site* governing, UText omittedFilesText, Site*& made) {
  // Only a regular file there is an earlier version's site data: anything else goes aside.
  const FileLocation legacy = ClientDirectories::SiteDataFile(name);
  StoredInventory::Prepare(StoredRow::SiteLocalFile, legacy);
  if (legacy.Exists()) LegacySiteData::ImportIntoDatabase(name);

  SiteRow row;
  ManyVersion manyVersion;
  SiteDescriptor descriptor;
  {
    SQLiteDatabase connection = SiteDatabase::OpenConnection(StorageLocations::SiteDatabaseFile());
    sqlite3* handle = connection.Handle();
    // Any version text other than the current one leads to an upgrade. It commits its own
    // transaction first, so the read below sees the rewritten row with its new check value.
    if (StoredVersion(handle, name) != SiteDatabase::kCurrentRowVersion.View()) {
      SiteDatabase::UpgradeSiteRow(handle, name);
    }
    SiteDatabase::ReadSiteRow(handle, name, row, manyVersion);
    row.siteType = NormalisedType(row.siteType, descriptor);

    // Mailbox sites and action sites that are not operator sites may hold notations without
    // message files; an operator site is still checked.
    const bool exempt = descriptor.IsMailboxSite() || (descriptor.IsActionSite() && !descriptor.IsOperatorSite());
    if (!exempt) {
      const std::uint32_t files = CountRows(SiteDatabase::CountMessageFileRowsStatement(), name);
      const std::uint32_t notations = CountRows(SiteDatabase::CountNotationRowsStatement(), name);
      // With 0 files and 12 notations the load fails and the site is wiped. A site with neither
      // passes, and so does one with files but no notations.
      if (files == 0 && notations != 0) {
        EmitDebugMessage(UText("ERROR - SiteData.db mismatch loading site " + name.ToStdString()));
        EmitDebugMessage(UText("messageCount = 0"));
        EmitDebugMessage(UText("notationCount = " + std::to_string(notations)));
        throw SiteDataDBMismatch();
      }
    }
    connection.Close();
  }

  SiteCheckValue check;
  // The order must match UpgradeSiteRow: first the row with its many-part version, then the 64-bit
  // sum over the file rows. Fed in another order, a sound site could fail the comparison below and
  // be wiped.
  SiteRowChecksum(check, row, manyVersion);
  Site* site = NewSite(descriptor, UText(row.siteURL), name, UText(row.siteReplyTo));
  if (!site) throw FormatError();
  made = site;
  ApplyRow(*site, row);
  check.UInt64(site->LoadFileRows(SiteDatabase::Shared().Handle()));
  if (check.Value() != row.checkValue) throw InvalidCRC();

  Version::ParseString(UText(row.originatingClientVersion), site->originatingClientVersion);
  site->MarkChanged();
  // The narrowing loses nothing, because ReadSiteRow refuses values above 255.
  site->upgradeFaults = static_cast<std::uint8_t>(row.upgradeFaults);
  site->lastCounted = static_cast<std::int64_t>(row.lastCounted) * 1000000;
  site->siteFlags = row.siteFlags;
  site->SetCurrentVersion(row.currentVersion, manyVersion);

  if (!ApplyMasthead(*site, governing)) {
    // Cleared before the delete, so that a throw from it cannot make LoadSite delete the same
    // object again.
    made = nullptr;
    Site::Delete(site);
    return nullptr;
  }
  SiteContentServices::Instance().LoadOmittedFiles(*site, omittedFilesText);
  return site;
}

// Removes a site whose stored state failed a check: the object when it was made, its rows,
// folder and record.
void Wipe(UText name, Site* made) {
  // With an object, the whole removal is left to Site::Delete. Without one, as when the row could
  // not be read, the rows, folder and record are removed by name. A failure to delete the rows
  // does not stop the other two; once the record is gone, PurgeUnknownSites finds the rows to be
  // unknown.
  if (made) {
    Site::Delete(made);
    return;
  }
  try {
    SiteDatabase::DeleteSiteRows(name);
  } catch (...) {
    // The purge of the next start removes what stays.
  }
  DeleteSiteFolder(name);
  SiteDataList::RemoveByName(name);
}

}  // namespace

namespace SiteLoader {

void InstallMastheadReader(MastheadReader reader) { mastheadReader = reader; }

void SetGuardContext(InspectorContext* context) { guardContext = context; }
InspectorContext* GuardContext() { return guardContext; }

void ParseSiteMasthead(const FileLocation& location, Masthead& masthead) {
  GuardReceiver guard(guardContext);
  masthead.Parse(location, location, guard);
}

// Returns the loaded site, or null when its masthead names another gather URL. Every other failure
// is thrown on to the caller after the cleanup that fits it.
Site* LoadSite(UText name, Site* governing, UText omittedFilesText) {
  // A name in use belongs to a live site, whose rows and folder must stay.
  if (SiteList::FindByName(name)) throw FormatError();
  Site* made = nullptr;
  // The name check stands before this try, so its throw does not pass the handlers below, which
  // would wipe the live site's rows and folder.
  try {
    return Load(name, governing, omittedFilesText, made);
  } catch (const MastheadNotRelevant&) {
    // The object and the record go, but no rows are deleted here; without a record they fall to
    // PurgeUnknownSites.
    delete made;
    SiteDataList::RemoveByName(name);
    throw;
  } catch (const SQLite::Error& failure) {
    // A database held by another connection, or a disk that refused a write, says nothing
    // about the site: keep its state for the next attempt.
    if (failure.IsBusy() || failure.IsDiskFailure()) {
      // Just the object in memory is dropped; Wipe is not called. Other SQLite failures count
      // against the site and wipe it.
      delete made;
    } else {
      Wipe(name, made);
    }
    throw;
  } catch (...) {
    // Reached by format errors, a row mismatch, a wrong check value and also the out_of_range
    // thrown for a column that does not fit 32 bits.
    Wipe(name, made);
    throw;
  }
}

}  // namespace SiteLoader

namespace SiteDatabase {

// A missing row is no error: the result is then a default row carrying just the name, with the
// zero version.
void ReadSiteRow(sqlite3* connection, UText name, SiteRow& row, ManyVersion& manyVersion) {
  SQLiteStatement statement = SQLiteDatabase::Prepare(connection, kSelectSiteRow);
  BindText(statement.Handle(), 1, name);
  SQLiteRun run(statement.Handle());
  const bool found = SQLiteStatement::Step(run) == SQLiteStatement::Row;
  row = SiteRow();
  row.siteName = name.ToStdString();
  manyVersion = ManyVersion();
  if (!found) return;
  sqlite3_stmt* s = run.statement;
  row.siteVersion = ColumnString(s, 0);
  row.siteType = ColumnString(s, 1);
  row.siteURL = ColumnString(s, 2);
  row.position = ColumnUInt32(s, 3);
  row.siteReplyTo = ColumnString(s, 4);
  row.startDate = ColumnUInt32(s, 5);
  row.lastDate = ColumnUInt32(s, 6);
  row.lastScheduled = ColumnUInt32(s, 7);
  row.scheduleOption = ColumnUInt32(s, 8);
  row.userRepeat = ColumnUInt32(s, 9);
  row.publisherRepeat = ColumnUInt32(s, 10);
  row.currentVersion = ColumnUInt32(s, 11);
  manyVersion = ReadManyVersionBlob(SQLiteStatement::ColumnBlob(s, 12));
  // Encoded again from the parsed version instead of copied, so the row holds the trimmed form
  // whatever form was stored.
  row.currentManyVersion = ManyVersionBlob(manyVersion);
  row.totalEvaluationTime = SQLiteStatement::ColumnInt64(s, 13);
  row.numberOfEvaluations = ColumnUInt32(s, 14);
  row.lastStatus = ColumnUInt32(s, 15);
  row.protect = ColumnUInt32(s, 16);
  row.failuresCount = ColumnUInt32(s, 17);
  row.skipGatheringCount = ColumnUInt32(s, 18);
  row.originatingClientVersion = ColumnString(s, 19);
  row.upgradeFaults = ColumnUInt32(s, 20);
  // The site keeps this value in one byte: 255 passes, 256 throws.
  if (row.upgradeFaults > 255) throw std::out_of_range("SQLite integer value out of range");
  row.lastCounted = ColumnUInt32(s, 21);
  row.siteFlags = ColumnUInt32(s, 22);
  row.checkValue = ColumnUInt32(s, 23);
}

// Rewrites the site's file, fingerprint, notation and site rows in one transaction. Until the
// commit at the end none of it lasts, so an interrupted upgrade leaves the old version text and
// the next load starts it again.
void UpgradeSiteRow(sqlite3* connection, UText name) {
  SiteRow row;
  ManyVersion manyVersion;
  ReadSiteRow(connection, name, row, manyVersion);
  // Every version text but Version117 gets level 6, an unknown one included.
  const int level = row.siteVersion == SiteDataTexts::Version117.View() ? 5 : 6;
  UpgradeFaults faults;
  faults.first = IsEarlySiteTimeValue(row.startDate) || IsEarlySiteTimeValue(row.lastDate) ||
                 IsEarlySiteTimeValue(row.lastScheduled);

  SQLiteTransaction transaction(connection);
  SiteDescriptor descriptor;
  row.siteVersion = kCurrentRowVersion.ToStdString();
  row.siteType = NormalisedType(row.siteType, descriptor);
  SiteCheckValue check;
  SiteRowChecksum(check, row, manyVersion);

  // Each file's check value is computed apart and then added, so the order of the files does not
  // matter: 7 + 5 and 5 + 7 both give 12. The load compares against the sum that LoadFileRows
  // returns.
  std::uint64_t sum = 0;
  {
    SQLiteStatement files = SQLiteDatabase::Prepare(
        connection,
        "SELECT File_Name, File_Id, File_Size, File_Date, File_Bits FROM MESSAGEFILE_INFO WHERE Site_Name = ? ORDER "
        "BY File_Id");
    BindText(files.Handle(), 1, name);
    SQLiteRun run(files.Handle());
    while (SQLiteStatement::Step(run) == SQLiteStatement::Row) {
      sqlite3_stmt* s = run.statement;
      const std::string fileName = ColumnString(s, 0);
      const std::uint32_t id = ColumnUInt32(s, 1);
      const std::uint32_t size = ColumnUInt32(s, 2);
      const std::uint32_t date = ColumnUInt32(s, 3);
      const std::uint32_t bits = ColumnUInt32(s, 4);
      ReplaceMessageFileRow(connection, name, UText(fileName), id, size, date, bits);
      SiteCheckValue fileCheck;
      FileRowChecksum(fileCheck, UText(fileName), id, size, date, bits);
      if (bits & kSideLinedBit) {
        SideLinedState state;
        // Prepared on this connection, since the shared statement belongs to another one, which
        // would not see this transaction's uncommitted writes.
        SQLiteStatement fingerprints = SQLiteDatabase::Prepare(
            connection, "SELECT Inspection_Fingerprint FROM SIDELINED_STATE where Site_Name = ? AND File_Id = ?");
        ReadInspectionFingerprints(state, fingerprints.Handle(), name, id);
        ReplaceSideLinedState(connection, name, id, state);
      } else {
        fileCheck.UInt32(SiteContentServices::Instance().UpgradeNotationRows(connection, name, level, id, faults));
      }
      sum += fileCheck.Value();
    }
  }
  check.UInt64(sum);
  // Faults noted by earlier upgrades are kept: a stored 1 with a new 4 becomes 5. The row was
  // summed before this, so the new bits are not part of the check value.
  row.upgradeFaults |= faults.Bits();
  row.checkValue = check.Value();
  ReplaceSiteRow(connection, row);
  transaction.CommitWithRetry();
}

}  // namespace SiteDatabase
