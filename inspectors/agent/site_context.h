// The site facet of the evaluation context: the host's records of the subscribed sites and the
// operations over them, each possibly left empty by a host that cannot supply it.
#pragma once

#include <cstdint>
#include <string>

#include "data/versions/many_version.h"
#include "platform/exceptions/debuggable_exception.h"
#include "platform/text_range.h"

// A needed operation of the site facet is empty.
struct InspectorSiteContextError : DebuggableException {};

struct SiteRecord {
  SiteRecord* next = nullptr;
  std::string storedName;  // may be percent-encoded; also the section of the site's settings
  std::string url;
  bool actionSite = false;
  bool operatorSite = false;
  bool customSite = false;
  bool mailboxSite = false;
  std::int64_t subscribeTime = 0;
  std::int64_t lastGatherTime = 0;
  std::int32_t gatherScheduleAuthority = 0;  // 0 publisher, 1 custom, 2 manual, 3 disable
  std::int32_t publisherGatherInterval = 0;  // seconds
  std::int32_t customGatherInterval = 0;
  std::uint32_t version = 0;
  bool notEvaluated = false;
  ManyVersion versionList;
};

// A site's membership of one group.
struct SiteGroup {
  bool member = false;
  std::int64_t id = 0;
};

struct InspectorSiteContext {
  using Self = InspectorSiteContext;
  const SiteRecord* (*FirstSite)(Self&) = nullptr;
  const SiteRecord* (*CurrentSite)(Self&) = nullptr;
  // Changes with the site list; lookups add it to their cache keys.
  std::uint32_t (*SiteListVersion)(Self&) = nullptr;
  // Calls `mayContinue` during a long computation; false when the site is not evaluated for the group.
  bool (*SiteGroupMembership)(Self&, std::int64_t group, UText url, bool (*mayContinue)(), SiteGroup& result) = nullptr;
  // The readable name of a stored site name, as the host decodes it.
  std::string (*DecodeSiteName)(Self&, UText stored) = nullptr;

  virtual ~InspectorSiteContext() = default;
};

// The readable form of a stored site name: its percent-encoding undone.
std::string DecodedSiteName(UText stored);

// The value of the relevance type "site": the host's record.
using SiteValue = const SiteRecord*;

const SiteRecord& CurrentSiteInContext();
// NoSuchObject when no subscribed site has that name or tag.
const SiteRecord& FindSiteByNameInContext(UText name);
const std::string& SiteStoredName(const SiteRecord& site);
inline const std::string& SiteURLText(const SiteRecord& site) { return site.url; }
inline bool IsCustomSite(const SiteRecord& site) { return site.customSite; }
// NoSuchObject for an empty path; the URL's failure for a URL without a path.
std::string SiteTag(const SiteRecord& site);
