// The site object: construction with its folders and site-data record, destruction with the
// clean-up of its temporary files, the small mutators that keep the changed flag, and the
// process-wide site list.
#include "sites/site.h"

#include <algorithm>

#include "data/url/url_encoding.h"
#include "data/url/url_info.h"
#include "platform/failure_log.h"
#include "platform/files/file_error.h"
#include "platform/files/file_loop.h"
#include "platform/files/file_status.h"
#include "platform/files/stored_door.h"
#include "platform/files/storage_locations.h"
#include "relevance/datetime/date_time.h"
#include "settings/client_option_table.h"
#include "sites/client_directories.h"
#include "sites/site_data_list.h"
#include "sites/site_database.h"

namespace {

// The problematic files of the sites marked for evaluation.
std::uint32_t markedProblematicFiles = 0;

constexpr std::uint32_t kMaxCacheSizeOption = 88;
constexpr std::uint32_t kMinCacheSizeOption = 89;
constexpr unsigned kSiteFolderMode = 0755;
// The mailbox site holds what the server sends to this computer alone.
constexpr unsigned kMailboxFolderMode = 0700;

Site* listHead = nullptr;

bool IsMailboxName(const std::string& name) {
  static constexpr std::string_view prefix = "mailboxsite";
  return name.size() >= prefix.size() && UTextEqualsIgnoringCase(UText(name.data(), prefix.size()), UText(prefix));
}

// Every regular file of the site folder whose name passes `take`, each removed through the row
// its name belongs to.
template <typename Take>
void RemoveFilesOf(const FileLocation& folder, Take take) {
  StoredDoor::Walk(StoredRow::SiteFolder, folder, [&](const FileEntry& entry, const std::string&) {
    if (entry.status.kind == FileStatus::Absent) throw FileItemError(entry.location, 0);
    if (entry.status.IsSymbolicLink() || !entry.status.ShowsRegularFile() || !take(entry.location)) return;
    const StoredEntry* row = StoredInventory::RowOf(entry.location);
    StoredDoor::Delete(row ? row->row : StoredRow::SiteContentFile, entry.location);
  });
}

// An action result ("__{id}.qid", "__{id}.qtp") or a removal fragment ("__{n}.usd") waits for
// the next report, also across a restart: the site object going does not end it.
bool IsPendingReportFile(const FileLocation& file) {
  const std::string name = file.Name().text;
  if (name.size() < 7 || name.compare(0, 2, "__") != 0) return false;
  const std::string extension = name.substr(name.size() - 4);
  if (extension != ".qid" && extension != ".qtp" && extension != ".usd") return false;
  return name.find_first_not_of("0123456789", 2) == name.size() - 4;
}

// The notation files of the site's content files, before any of them is read (or the site is
// made anew without them): beside each file of the folder its ".dat" and ".tmp" take a regular
// file only (a dangling link is found by its name, which no walk lists), and a thing of another
// kind under such a name goes aside by the rule.
void PrepareNotationFiles(const FileLocation& folder) {
  StoredDoor::Walk(
      StoredRow::SiteFolder, folder,
      [&](const FileEntry& entry, const std::string& name) {
        if (name.rfind("__", 0) == 0 || StoredInventory::IsSetAsideName(name)) return;
        const std::string suffix = name.size() > 4 ? name.substr(name.size() - 4) : std::string();
        if (suffix == ".dat") StoredInventory::Prepare(StoredRow::SiteNotationFile, entry.location);
        if (suffix == ".tmp") StoredInventory::Prepare(StoredRow::SiteHeldNotationFile, entry.location);
        if (suffix == ".dat" || suffix == ".tmp") return;
        for (const auto& [row, ending] : {std::pair{StoredRow::SiteNotationFile, ".dat"},
                                          std::pair{StoredRow::SiteHeldNotationFile, ".tmp"}})
          StoredInventory::Prepare(row, FileLocation(entry.location.Text() + ending));
      },
      true);
}

}  // namespace

bool IsEarlySiteTimeValue(std::uint64_t value) {
  const auto high = static_cast<std::uint32_t>(value >> 32);
  const auto low = static_cast<std::uint32_t>(value);
  return high == 0 && low >= 1 && low <= 883007999u;
}

Site::Site(UText name, UText url, const SiteDescriptor& descriptor, bool keep, UText replyTo)
    : keepMark(keep), descriptor_(descriptor) {
  siteFolder_ = ClientDirectories::PathInStorageRoot(name);
  localFolder_ = ClientDirectories::PathInLocalDir(siteFolder_);
  temporaryFolder_ = ClientDirectories::TmpFolder(localFolder_);
  getFolder_ = ClientDirectories::GetFolder(localFolder_);
  downloadFolder_ = ClientDirectories::PathInDownloadsDir(siteFolder_);
  statistics.startDate = CurrentTimeValue();
  name_ = name.ToStdString();
  url_ = url.ToStdString();
  replyTo_ = replyTo.ToStdString();

  SiteList::Insert(this);
  try {
    CreateFolders(descriptor_.IsMailboxSite() ? kMailboxFolderMode : kSiteFolderMode);
    SiteDataList::AddOrReplace(siteFolder_, UText(name_), UText(url_), descriptor_, 0, statistics.startDate,
                               statistics.lastDate, scheduleOption, currentVersion, manyVersion, publisherRepeat,
                               userRepeat);
    workingCacheSize = GetUIntClientOption(kMaxCacheSizeOption);
    restingCacheSize = GetUIntClientOption(kMinCacheSizeOption);
  } catch (...) {
    SiteList::Unlink(this);
    RemoveTemporaryFolders();
    throw;
  }
}

Site::~Site() {
  DestroyItems();
  // Whatever its files left counted goes with the site.
  SetEvaluationMark(false);
  SiteList::Unlink(this);
  RemoveTemporaryFolders();
  RemoveReservedFiles();
}

void Site::DestroyItems() {
  while (firstItem_) {
    ContentItem* item = firstItem_;
    SiteContentServices::Instance().ReleaseItem(*item);
    firstItem_ = item->next;
    delete item;
  }
}

void Site::RemoveTemporaryFolders() noexcept {
  try {
    // The scratch folder and the download folder are the site's own, with all they hold.
    StoredDoor::Delete(StoredRow::SiteScratchFolder, temporaryFolder_);
    StoredDoor::Delete(StoredRow::SiteDownloadFolder, downloadFolder_);
  } catch (...) {
    // What stays behind is removed with the site folder or met again at the next start.
  }
}

void Site::RemoveReservedFiles() noexcept {
  try {
    RemoveFilesOf(siteFolder_, [](const FileLocation& file) {
      // What the stored-things rule set aside is kept for whoever looks into it.
      return StorageLocations::IsReservedFolderName(file) && !IsPendingReportFile(file) &&
             !StoredInventory::IsSetAsideName(file.Name().text);
    });
  } catch (...) {
    // As above.
  }
}

void Site::CreateFolders(unsigned mode) {
  folderWasMissing_ = !ShowsFolder(siteFolder_);
  // Each of the site's folders through its row: what stands in its place and cannot be used goes
  // aside with its line, and the folder is made. The files of its rows are looked at the same
  // way; their writers make them.
  const std::pair<StoredRow, const FileLocation*> folders[] = {
      {StoredRow::SiteFolder, &siteFolder_},          {StoredRow::SiteLocalFolder, &localFolder_},
      {StoredRow::SiteScratchFolder, &temporaryFolder_}, {StoredRow::SiteGetFolder, &getFolder_},
      {StoredRow::SiteDownloadFolder, &downloadFolder_}};
  // A folder that cannot be made leaves no site: its line is said, and the site is not made.
  for (const auto& [row, folder] : folders)
    if (!StoredDoor::MakeFolder(row, *folder, mode)) throw DirectoryCreateFailed(*folder, errno);
  StoredInventory::Prepare(StoredRow::SiteFileList, ClientDirectories::FileListLocation(localFolder_));
  StoredInventory::Prepare(StoredRow::SiteOmittedFileList,
                           StoredInventory::ChildOf(siteFolder_, StoredRow::SiteOmittedFileList));
  for (const StoredRow row : {StoredRow::SiteNewFileList, StoredRow::SiteDeletedList, StoredRow::SiteInstalledMasthead,
                              StoredRow::SiteLegacyScratch})
    StoredInventory::Prepare(row, StoredInventory::ChildOf(localFolder_, row));
  PrepareNotationFiles(siteFolder_);
}

void Site::Delete(Site* site) {
  if (!site) return;
  const std::string name = site->Name();
  try {
    delete site;
  } catch (...) {
  }
  try {
    SiteDatabase::DeleteSiteRows(UText(name));
  } catch (...) {
    // The purge at the next start removes rows left behind.
  }
  DeleteSiteFolder(UText(name));
  SiteDataList::RemoveByName(UText(name));
}

SiteData* Site::Record() const { return SiteDataList::FindByName(UText(name_)); }

void Site::PassVersionsToRecord() {
  SiteDataList::SetVersionAndLastDate(UText(name_), statistics.lastDate, currentVersion, manyVersion);
}

void Site::SetURL(UText url) {
  SiteDataList::ReplaceURL(UText(url_), url);
  url_ = url.ToStdString();
  decodedURL_.clear();
  changed_ = true;
}

void Site::SetPublisherRepeat(std::uint32_t seconds) {
  publisherRepeat = seconds;
  SiteDataList::SetPublisherRepeat(UText(name_), seconds);
  changed_ = true;
}

void Site::SetUserRepeat(std::uint32_t seconds) {
  userRepeat = seconds;
  SiteDataList::SetUserRepeat(UText(name_), seconds);
  changed_ = true;
}

void Site::SetScheduleOption(std::uint32_t option) {
  scheduleOption = option;
  SiteDataList::SetScheduleOption(UText(name_), option);
  changed_ = true;
}

void Site::SetCurrentVersion(std::uint32_t version, const ManyVersion& many) {
  currentVersion = version;
  manyVersion = many;
  PassVersionsToRecord();
  changed_ = true;
}

void Site::SetLastStatus(bool status) {
  statistics.lastStatus = status;
  if (status) {
    statistics.lastDate = CurrentTimeValue();
    statistics.failuresCount = 0;
    statistics.skipGatheringCount = 0;
    gatherWord = 0;
    gatherFlag = false;
    PassVersionsToRecord();
  } else {
    ++statistics.failuresCount;
  }
  changed_ = true;
}

void Site::StampSchedule() {
  statistics.lastScheduled = 0;
  statistics.failuresCount = 0;
  statistics.skipGatheringCount = 0;
  PassVersionsToRecord();
  scheduleRequestTime = CurrentTimeValue();
  changed_ = true;
}

void Site::SetEvaluationMark(bool marked) {
  if (evaluationMarked_ == marked) return;
  evaluationMarked_ = marked;
  if (marked)
    markedProblematicFiles += problematicFiles_;
  else
    markedProblematicFiles -= std::min(markedProblematicFiles, problematicFiles_);
}

void Site::CountProblematicFile(bool more) {
  if (more) {
    ++problematicFiles_;
    if (evaluationMarked_) ++markedProblematicFiles;
    return;
  }
  if (problematicFiles_ == 0) return;
  --problematicFiles_;
  if (evaluationMarked_ && markedProblematicFiles != 0) --markedProblematicFiles;
}

std::uint32_t Site::MarkedProblematicFiles() { return markedProblematicFiles; }

void Site::AverageEvaluationTime() {
  if (statistics.numberOfEvaluations != 0) {
    statistics.totalEvaluationTime /= statistics.numberOfEvaluations;
  }
  statistics.numberOfEvaluations = 1;
  changed_ = true;
}

void Site::DropItem(ContentItem* item) {
  if (!item) return;
  droppedFileIds.push_back(item->fileId);
  for (ContentItem** link = &firstItem_; *link; link = &(*link)->next) {
    if (*link != item) continue;
    *link = item->next;
    SiteContentServices::Instance().ReleaseItem(*item);
    delete item;
    break;
  }
  changed_ = true;
}

ContentItem* Site::AdoptItem(std::unique_ptr<ContentItem> item) {
  ContentItem** link = &firstItem_;
  while (*link) link = &(*link)->next;
  item->next = nullptr;
  *link = item.release();
  return *link;
}

ContentItem* Site::AddItemForFile(UText fileName) {
  const FileLocation location = FileLocation::ChildNamed(siteFolder_, fileName);
  FileStatus status;
  FileStatus::LStat(status, location);
  const std::uint64_t size = status.IsReadable() ? static_cast<std::uint64_t>(status.target.st_size) : 0;
  const std::int64_t date = status.IsReadable() ? status.ModificationTime() : 0;
  ContentItem* item = AdoptItem(SiteContentServices::Instance().MakeItem(*this, location, fileName, size, date));
  changed_ = true;
  return item;
}

void Site::AddRequestFlags(std::uint32_t flags) {
  if (flags == 0)
    requestFlags = 0;
  else
    requestFlags |= flags;
}

const std::string& Site::DecodedURL() {
  if (decodedURL_.empty()) decodedURL_ = UrlDecodeToString(UText(url_));
  return decodedURL_;
}

std::string Site::SplitURL() const {
  const std::size_t slash = url_.rfind('/');
  if (url_.empty() || slash == std::string::npos) throw BadSiteURL();
  return url_.substr(slash + 1);
}

std::uint32_t Site::CountItems() const {
  std::uint32_t count = 0;
  for (const ContentItem* item = firstItem_; item; item = item->next) ++count;
  return count;
}

std::uint32_t Site::CountPendingItems() const {
  std::uint32_t count = 0;
  for (const ContentItem* item = firstItem_; item; item = item->next) {
    if (item->pending && !item->sideLined) ++count;
  }
  return count;
}

ContentItem* Site::FindItemByLocation(const FileLocation& location) const {
  for (ContentItem* item = firstItem_; item; item = item->next) {
    if (item->location.Compare(location) == 0) return item;
  }
  return nullptr;
}

UnixPlatform::FileReadingPath& Site::OpenDataFile() {
  if (!dataFile_.IsOpen())
    StoredDoor::OpenExisting(StoredRow::SiteLocalFile, ClientDirectories::SiteDataFile(UText(name_)), dataFile_);
  return dataFile_;
}

void Site::CloseDataFile() {
  if (dataFile_.IsOpen()) dataFile_.Close();
}

void Site::SetURLFromLocation() {
  if (!firstItem_) return;
  const AutoUString<UTF8> url = URLInfo::FromFileLocation(firstItem_->location);
  SetURL(url.AsUText());
}

Site* NewSite(const SiteDescriptor& descriptor, UText url, UText name, UText replyTo) {
  if (!SiteList::IsNameFree(name)) return nullptr;
  return new Site(name, url, descriptor, false, replyTo);
}

// SiteList -------------------------------------------------------------------------------

Site* SiteList::Head() { return listHead; }

void SiteList::Insert(Site* site) {
  Site** link = &listHead;
  if (!IsMailboxName(site->name_)) {
    // After the mailbox sites and every name not greater than the new one.
    while (*link && (IsMailboxName((*link)->name_) || (*link)->name_.compare(site->name_) <= 0)) {
      link = &(*link)->next_;
    }
  }
  site->next_ = *link;
  *link = site;
}

void SiteList::Unlink(Site* site) {
  for (Site** link = &listHead; *link; link = &(*link)->next_) {
    if (*link == site) {
      *link = site->next_;
      site->next_ = nullptr;
      return;
    }
  }
}

Site* SiteList::FindByURL(UText url) {
  for (Site* site = listHead; site; site = site->next_) {
    if (URLInfo::Compare(UText(site->url_), url)) return site;
  }
  return nullptr;
}

Site* SiteList::FindByName(UText name) {
  for (Site* site = listHead; site; site = site->next_) {
    if (UTextEqualsIgnoringCase(UText(site->name_), name)) return site;
  }
  return nullptr;
}

Site* SiteList::FindMailboxSite() {
  for (Site* site = listHead; site; site = site->next_) {
    if (site->descriptor_.IsMailboxSite()) return site;
  }
  return nullptr;
}

bool SiteList::IsNameFree(UText name) { return name.Length() > 0 && !FindByName(name); }

std::uint32_t SiteList::Count() {
  std::uint32_t count = 0;
  for (Site* site = listHead; site; site = site->next_) ++count;
  return count;
}

void SiteList::DeleteUnmarked() {
  Site* site = listHead;
  while (site) {
    Site* next = site->next_;
    if (!site->keepMark) delete site;
    site = next;
  }
}

namespace Sites {

void DeleteAll() {
  while (SiteList::Head()) delete SiteList::Head();
}

}  // namespace Sites

void DeleteSiteFolder(UText siteName) {
  try {
    StoredDoor::Delete(StoredRow::SiteFolder, ClientDirectories::PathInStorageRoot(siteName));
  } catch (...) {
    // An unsafe name has no folder of its own to delete; one that stays is met at the next start.
  }
}
