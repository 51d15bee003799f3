// Site: the in-memory object of one subscribed content site (the action site, operator and
// custom sites, the mailbox site and ordinary content sites): its identity, its folders under
// the storage folder, its schedule, gather statistics and versions, the organization of the
// masthead that governs it and the chain of its content items. Every site is a member of the
// one process-wide SiteList. Sites live on the agent's main thread and take no lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "data/system/site_data.h"
#include "data/system/site_descriptor.h"
#include "data/versions/many_version.h"
#include "platform/files/file_location.h"
#include "platform/files/file_paths.h"
#include "relevance/types/version.h"
#include "sites/site_content.h"

struct sqlite3;

// The site URL is empty or holds no "/".
struct BadSiteURL {};

struct SiteStatistics {
  std::int64_t startDate = 0;  // microseconds, as are the other times
  std::int64_t lastDate = 0;
  std::int64_t lastScheduled = 0;
  std::int64_t totalEvaluationTime = 0;
  std::uint32_t numberOfEvaluations = 0;
  bool lastStatus = true;
  std::uint32_t failuresCount = 0;
  std::uint32_t skipGatheringCount = 0;
};

class Site {
 public:
  Site(UText name, UText url, const SiteDescriptor& descriptor, bool keepMark, UText replyTo);
  virtual ~Site();
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;

  Site* AsSite() { return this; }

  // Destroys the site and removes its rows, its folder and its site-data record; never throws.
  static void Delete(Site* site);

  // Whether the action's signed text (an S/MIME multipart/signed message) has a signer that the
  // action site's masthead and this site's signing policy accept; `signerName` then receives the
  // signer's "DBName:" label, or its authority's common name. False without a site and for any
  // failure of the verification; a missing site folder raises its FileIOError.
  static bool VerifyActionSignature(const Site* site, UText actionText, std::string& signerName);

  // Identity and folders.
  const std::string& Name() const { return name_; }
  const std::string& URL() const { return url_; }
  const SiteDescriptor& Descriptor() const { return descriptor_; }
  SiteDescriptor& Descriptor() { return descriptor_; }
  const std::string& ReplyTo() const { return replyTo_; }
  const FileLocation& SiteFolder() const { return siteFolder_; }
  const FileLocation& LocalFolder() const { return localFolder_; }
  const FileLocation& TemporaryFolder() const { return temporaryFolder_; }
  const FileLocation& GetFolder() const { return getFolder_; }
  const FileLocation& DownloadFolder() const { return downloadFolder_; }
  bool FolderWasMissing() const { return folderWasMissing_; }
  // Makes the site's folders anew (what stands in their places goes aside by the stored things'
  // rule); the file error of one that cannot be made.
  void MakeFoldersAnew() { CreateFolders(descriptor_.IsMailboxSite() ? 0700 : 0755); }
  // The site's record in the site-data list, looked up by name: the list may replace or free
  // records (a new URL, a reload, a removal), so none is held here. Null when it has none.
  SiteData* Record() const;
  // The next site of SiteList.
  Site* Next() const { return next_; }

  // Each mutator sets the changed flag; those of values the site-data record also holds
  // pass the new value on to it.
  void MarkChanged() { changed_ = true; }
  void SetURL(UText url);
  void SetPublisherRepeat(std::uint32_t seconds);
  void SetUserRepeat(std::uint32_t seconds);
  void SetScheduleOption(std::uint32_t option);
  void SetCurrentVersion(std::uint32_t version, const ManyVersion& manyVersion);
  void SetLastStatus(bool status);
  void StampSchedule();
  void AverageEvaluationTime();
  void DropItem(ContentItem* item);
  ContentItem* AddItemForFile(UText fileName);
  // Without the changed flag: flags OR in, zero clears them.
  void AddRequestFlags(std::uint32_t flags);

  // The URL with its percent-escapes decoded, worked out on first request.
  const std::string& DecodedURL();
  // The part of the URL after its last "/"; BadSiteURL when there is none.
  std::string SplitURL() const;
  std::uint32_t CountItems() const;
  std::uint32_t CountPendingItems() const;
  ContentItem* FindItemByLocation(const FileLocation& location) const;
  ContentItem* FirstItem() const { return firstItem_; }
  // Appends an item made elsewhere to the site's chain; the site owns it from then on.
  ContentItem* AdoptItem(std::unique_ptr<ContentItem> item);
  // The legacy site data file, opened on first request.
  UnixPlatform::FileReadingPath& OpenDataFile();
  void CloseDataFile();
  void SetURLFromLocation();

  // Plain state read and written by saving, loading, gathering and evaluation.
  std::uint32_t siteFlags = 0;
  bool keepMark = false;
  bool protect = false;
  std::uint32_t currentVersion = 0;
  ManyVersion manyVersion;
  std::uint32_t gatherWord = 0;
  bool gatherFlag = false;
  std::string organization;
  std::int32_t registrarKind = 0;
  std::uint32_t workingCacheSize = 50;
  std::uint32_t restingCacheSize = 0;
  SiteStatistics statistics;
  std::uint32_t scheduleOption = 0;
  std::uint32_t userRepeat = 86400;
  std::uint32_t publisherRepeat = 86400;
  std::int64_t scheduleRequestTime = 0;
  std::uint32_t requestFlags = 0;
  std::uint8_t gatherRequest = 0;
  // Gathers tried again at once, in a row, after failures on what the rule set aside.
  std::uint8_t localRetries = 0;
  std::int64_t lastCounted = 0;
  std::uint32_t evaluationWord = 0;
  VersionComponents originatingClientVersion{{11, 0, 5, 203}, 4};
  std::uint8_t upgradeFaults = 0;
  // The site-level relevance of the site's file list, once a gather or the start-up check
  // evaluated it.
  bool siteRelevanceKnown = false;
  bool siteRelevanceTrue = false;
  // The relay's date at its last directory answer, microseconds (0 when it sent none).
  std::int64_t relayServerDate = 0;
  bool hasRelayServerDate = false;
  // 1 after a successful gather, 0 after a failed one; the time of the last successful one.
  std::uint32_t gatherState = 0;
  std::int64_t gatherStateTime = 0;
  // File ids whose notation and side-lined rows go at the next save.
  std::vector<std::uint32_t> droppedFileIds;

  bool IsChanged() const { return changed_; }
  void ClearChanged() { changed_ = false; }

  // Whether the background walk evaluates the site now. A new site is marked. The problematic
  // files of the marked sites make the process-wide count, so the mark moves them in or out.
  bool EvaluationMarked() const { return evaluationMarked_; }
  void SetEvaluationMark(bool marked);
  // The site's content files that failed and are retried.
  std::uint32_t ProblematicFiles() const { return problematicFiles_; }
  // One problematic file more (true) or fewer.
  void CountProblematicFile(bool more);
  // The problematic files of every marked site.
  static std::uint32_t MarkedProblematicFiles();

  // Saving and loading through the site database (site_saving.cpp). Save writes the row, the
  // file rows and their fingerprints or notations in one transaction; a failure rolls it back
  // and leaves the site changed.
  void Save(std::uint32_t position);
  // Save at the position of the site's record; failures become a debug message.
  void SaveLogged();
  void SaveAfterGather();
  // The sum of the file check values of the rows written or read.
  std::uint64_t SaveFileRows(sqlite3* connection);
  std::uint64_t LoadFileRows(sqlite3* connection);
  bool IsMasterActionSite() const;

 private:
  friend class SiteList;

  void CreateFolders(unsigned mode);
  void DestroyItems();
  void RemoveTemporaryFolders() noexcept;
  void RemoveReservedFiles() noexcept;
  void PassVersionsToRecord();

  FileLocation siteFolder_;
  FileLocation localFolder_;
  FileLocation temporaryFolder_;
  FileLocation getFolder_;
  FileLocation downloadFolder_;
  bool folderWasMissing_ = false;
  Site* next_ = nullptr;
  ContentItem* firstItem_ = nullptr;
  UnixPlatform::FileReadingPath dataFile_;
  std::string name_;
  std::string url_;
  SiteDescriptor descriptor_;
  std::string replyTo_;
  std::string decodedURL_;
  bool changed_ = true;
  bool evaluationMarked_ = true;
  std::uint32_t problematicFiles_ = 0;
};

// A new site, or null when the name is empty or taken (ignoring case). The list owns it; it
// is destroyed with `delete` through Site::Delete, Sites::DeleteAll or
// SiteList::DeleteUnmarked, each of which unlinks it.
Site* NewSite(const SiteDescriptor& descriptor, UText url, UText name, UText replyTo);

// The process-wide list of sites; its order puts "mailboxsite…" names first, then the others
// by name bytes.
class SiteList {
 public:
  static Site* Head();
  static Site* FindByURL(UText url);
  static Site* FindByName(UText name);
  static Site* FindMailboxSite();
  static bool IsNameFree(UText name);
  static std::uint32_t Count();
  // Destroys every site whose keep mark is clear.
  static void DeleteUnmarked();

 private:
  friend class Site;
  static void Insert(Site* site);
  static void Unlink(Site* site);
};

namespace Sites {
// Destroys every site (shutdown).
void DeleteAll();
}  // namespace Sites

// Removes the storage folder's folder of that name; never throws.
void DeleteSiteFolder(UText siteName);

// The dates that old agents wrote while their clock was unset: 1 to 883007999 seconds.
bool IsEarlySiteTimeValue(std::uint64_t value);
