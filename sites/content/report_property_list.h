// The report property list: one entry per property of every analysis read and per property
// reference, with the evaluation period that decides when it is due again and the range of
// its text in the content file. The report code walks the entries, evaluates the due ones and
// keeps its per-entry results and marks in them. Also the folders of a report context's site
// that hold analysis results and retrieved properties. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/files/file_location.h"
#include "platform/files/stored_inventory.h"
#include "platform/text_range.h"

class Site;

// The report context's site is not loaded.
struct NoSuchSite : DebuggableException {};


struct PropertyRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};

class ReportPropertyList {
 public:
  // One property or property reference. (The relevance engine has a PropertyEntry of its own;
  // this one lives in the list's scope.)
  struct PropertyEntry {
    std::uint64_t resultId = 0;
    std::uint32_t siteIndex = 0;
    std::uint64_t analysisId = 0;
    std::uint64_t propertyId = 0;
    bool keepStatistics = false;
    std::uint8_t referenceFlag = 0;
    bool wanted = true;
    std::int64_t period = 0;  // microseconds; 0 = every report
    std::uint32_t rangeStart = 0;
    std::uint32_t rangeEnd = 0;
    std::uint64_t fileStamp = 0;
    bool seen = false;
    std::int64_t lastTime = 0;  // 0 = never evaluated
    std::uint8_t spare = 0;
    bool done = false;
    std::uint32_t data = 0;

    bool HasNoLastTime() const { return lastTime == 0; }
    bool HasPeriod() const { return period != 0; }
    // Due once per period slot counted from `base`.
    bool IsDue(std::int64_t now, std::int64_t base) const;
    void AlignToPeriod(std::int64_t time, std::int64_t base);
    // The report order: by result id when both have one, else by analysis id, then property id.
    static bool Less(const PropertyEntry& a, const PropertyEntry& b);
  };

  // The current site of the agent's evaluation context; the context installs it (null until
  // then, and when it has no site).
  using ContextSiteFunction = Site* (*)();
  static void InstallContextSite(ContextSiteFunction function);

  void Clear();
  // The index of the key equal to `text`; when absent and `add`, the text is appended. All ones
  // when absent and not added.
  std::uint32_t InternSiteKey(UText text, bool add);
  void AddEntry(std::uint64_t resultId, UText siteKey, std::uint64_t analysisId, std::uint64_t propertyId,
                bool keepStatistics, std::uint8_t referenceFlag);
  // Adds or refreshes a template property; a property that cannot be registered is left out.
  // A template names its site by the encoded URL, a property reference by the encoded site
  // name (its "site-context"): when refreshing, an entry under `siteAlias` is the same site's.
  void AddProperty(bool add, UText siteKey, std::uint64_t analysisId, std::uint64_t propertyId, bool keepStatistics,
                   std::int64_t period, PropertyRange range, std::uint64_t fileStamp,
                   UText siteAlias = UText()) noexcept;
  bool MarkEntry(std::uint64_t resultId, bool set);
  bool KeepStatistics(std::uint64_t id) const;
  bool IsDone(std::uint64_t id) const;
  std::uint32_t Data(std::uint64_t key) const;
  void SetData(std::uint64_t key, std::uint32_t value);
  void SetDone(std::uint64_t key);
  void SetAllData(std::uint32_t value);
  void UpdateEntry(std::uint64_t key, std::int64_t time, std::uint64_t fileStamp, std::uint32_t value);
  void ClearMarks();
  bool AnyEntryDue(std::int64_t now, std::int64_t base) const;

  // NoSuchSite when the list's site is not loaded.
  Site& ContextSite() const;
  FileLocation SiteResultsFolderLocation() const;
  FileLocation SiteResultsTempFolderLocation() const;
  FileLocation SitePropertyListFolderLocation() const;
  // The inventory's rows of those files: the global folder's own, or a site's file.
  StoredRow ResultsRow() const;
  StoredRow PropertyListRow() const;

  const std::vector<std::string>& SiteKeys() const { return siteKeys_; }
  std::vector<PropertyEntry>& Entries() { return entries_; }
  const std::vector<PropertyEntry>& Entries() const { return entries_; }

  std::uint8_t mode = 1;
  std::string siteName;
  std::uint64_t number = 0;
  // The last pass handed its pending results to the report being made: that report's
  // acceptance makes them the baseline. Held in memory only, so a pending file that a report
  // the relay never took left behind (in this life or an earlier one) is never promoted.
  bool resultsPending = false;

 private:
  std::uint64_t KeyOf(const PropertyEntry& entry) const { return mode == 1 ? entry.resultId : entry.propertyId; }
  PropertyEntry* FindByKey(std::uint64_t key);
  const PropertyEntry* FindByKey(std::uint64_t key) const;
  const PropertyEntry* FindById(std::uint64_t id) const;
  FileLocation SiteFolderLocation(const char* folderName) const;

  std::vector<std::string> siteKeys_;
  std::vector<PropertyEntry> entries_;
};
