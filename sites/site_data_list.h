// The site-data list: one record (SiteData, data/system) per site folder of the storage
// folder, read at start-up before any site object exists. It tells which site names are in
// use, under which URL, in what position and with which schedule and versions; site objects
// take their record from it and keep it up to date, and the database upkeep recognises rows
// of vanished sites by it. A plain process-wide list for the main thread, without a lock.
#pragma once

#include <cstdint>
#include <string>

#include "data/system/site_data.h"
#include "data/versions/many_version.h"
#include "sites/site_database.h"

// The header values that the list keeps of a stored site.
struct SiteHeader {
  std::string url;
  SiteDescriptor descriptor;
  std::uint32_t position = 0;
  std::int64_t startDate = 0;  // microseconds
  std::int64_t lastDate = 0;
  std::uint32_t scheduleOption = 0;
  std::uint32_t currentVersion = 0;
  ManyVersion manyVersion;
  std::uint32_t publisherRepeat = 86400;
  std::uint32_t userRepeat = 86400;
};

// The record's 512 bytes of a many-part version: its components as they lie in memory.
UText ManyVersionBytes(const ManyVersion& version);
ManyVersion ManyVersionFromBytes(const unsigned char* bytes);

namespace SiteDataList {

using URLCallback = void (*)(UText url, UText name);

SiteData* Head();
std::uint32_t Count();
// Moves with every change of the list or of a record's values; readers that copy records
// compare it to know when to copy again.
std::uint32_t ChangeCount();
// The record of the current site: the site whose content, analysis or action is being
// evaluated; the site inspectors read it. Set through CurrentSiteScope, which nests.
SiteData*& Current();
// Makes the record current and returns the one it replaces; a record no longer in the list
// leaves no site current.
SiteData* SetCurrentSite(SiteData* record);
// The site whose URL equals the text becomes current (none when no site has it); an empty
// text keeps the current one. The previous one is returned.
SiteData* SetCurrentSiteByURL(UText url);

// Names compare ignoring ASCII case; URLs by URL equality.
SiteData* FindByName(UText name);
SiteData* FindByURL(UText url);

// The record of that name: kept as it is when its URL and descriptor are unchanged (its other
// values are not updated), else replaced by a new one from the arguments.
SiteData& AddOrReplace(const FileLocation& folder, UText name, UText url, const SiteDescriptor& descriptor,
                       std::uint32_t position, std::int64_t startDate, std::int64_t lastDate,
                       std::uint32_t scheduleOption, std::uint32_t currentVersion, const ManyVersion& manyVersion,
                       std::uint32_t publisherRepeat, std::uint32_t userRepeat);
void Remove(SiteData* record);
void RemoveByName(UText name);
void FreeAll();

// Setters on the record of a name; nothing happens for an unknown name.
void SetStartDate(UText name, std::int64_t date);
void SetPublisherRepeat(UText name, std::uint32_t seconds);
void SetUserRepeat(UText name, std::uint32_t seconds);
void SetScheduleOption(UText name, std::uint32_t option);
void SetVersionAndLastDate(UText name, std::int64_t lastDate, std::uint32_t currentVersion,
                           const ManyVersion& manyVersion);
// The record found by the old URL takes the new one.
void ReplaceURL(UText oldURL, UText newURL);

// Fills the list from the storage folder: true when every site folder's header was read.
// The rows are read from a database this process may only read too. With `maintain` (the
// agent) the database is checked first and purged after, and folders without a header (a row
// whose values do not fit included), or beaten by another folder of the same URL, are deleted;
// a folder whose row could not be read because the database failed (busy, locked, unreadable)
// is kept.
bool LoadFromDb(bool maintain, URLCallback onURL, SiteDatabaseLogCallback log);
// The stored header of one site: its database row when there is exactly one, else its legacy
// "SiteData" file. False for no header; no failure escapes. `databaseFailed`, when given, is set
// when the database itself failed, so that the header may well exist; a row read whole whose
// values make no header leaves it alone.
bool ReadSiteRecord(sqlite3* connection, UText name, SiteHeader& header, bool* databaseFailed = nullptr);

// A new site name for a URL, made from the preferred name or the URL and unique among the
// records; empty when every candidate is taken.
std::string MakeUniqueName(UText url, UText preferred);
bool IsNameCharAllowed(char c);

}  // namespace SiteDataList

// The current site for as long as the scope lives; the previous one comes back at its end,
// also on exceptions, so that evaluations nest.
class CurrentSiteScope {
 public:
  explicit CurrentSiteScope(SiteData* record) : previous_(SiteDataList::SetCurrentSite(record)) {}
  struct ByURL {
    UText url;
  };
  explicit CurrentSiteScope(ByURL named) : previous_(SiteDataList::SetCurrentSiteByURL(named.url)) {}
  ~CurrentSiteScope() { SiteDataList::SetCurrentSite(previous_); }
  CurrentSiteScope(const CurrentSiteScope&) = delete;
  CurrentSiteScope& operator=(const CurrentSiteScope&) = delete;

 private:
  SiteData* previous_;
};
