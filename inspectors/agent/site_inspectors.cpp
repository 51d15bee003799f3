// The site family: the subscribed sites of the host's site facet as the relevance type "site",
// found by name or tag, with their names, URLs, types, folders and mastheads, gather schedules,
// times, versions and group memberships, and the settings of a site from the site settings store.
#include <new>
#include <string>

#include "data/system/agent_names.h"
#include "data/url/url_info.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/client_setting_inspectors.h"
#include "inspectors/agent/site_context.h"
#include "inspectors/general/filesystem_object.h"
#include "inspectors/general/inspector_storage_context.h"
#include "relevance/engine/cache_key.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_inspector_context.h"
#include "relevance/engine/no_such_object.h"
#include "relevance/types/int64_arithmetic.h"
#include "relevance/types/static_registrations.h"
#include "relevance/types/string_value_access.h"
#include "settings/decoded_names.h"
#include "settings/inspector_settings_context.h"

std::string DecodedSiteName(UText stored) { return DecodedStoredName(stored); }

namespace {

InspectorSiteContext& Sites() { return CurrentInspectorFacet<InspectorSiteContext>(); }

template <typename Operation>
Operation Needed(Operation operation) {
  if (!operation) throw InspectorSiteContextError();
  return operation;
}

const SiteRecord* FirstSite() {
  InspectorSiteContext& sites = Sites();
  return Needed(sites.FirstSite)(sites);
}

}  // namespace

const SiteRecord& CurrentSiteInContext() {
  InspectorSiteContext& sites = Sites();
  const SiteRecord* site = Needed(sites.CurrentSite)(sites);
  if (!site) throw NoSuchObject();
  return *site;
}

const std::string& SiteStoredName(const SiteRecord& site) { return site.storedName; }

std::string SiteTag(const SiteRecord& site) {
  const URLInfo url{UText(site.url)};
  const std::string path = url.Path().ToStdString();
  if (path.empty()) throw NoSuchObject();
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

const SiteRecord& FindSiteByNameInContext(UText name) {
  if (UTextEqualsIgnoringCase(name, UText("mailboxsite"))) {
    for (const SiteRecord* site = FirstSite(); site; site = site->next)
      if (site->mailboxSite) return *site;
    throw NoSuchObject();
  }
  for (const SiteRecord* site = FirstSite(); site; site = site->next) {
    if (UTextEqualsIgnoringCase(name, UText(DecodedSiteName(UText(site->storedName))))) return *site;
    std::string tag;
    try {
      tag = SiteTag(*site);
    } catch (...) {
      // A URL without a usable path has no tag to match; the other sites are still looked at.
      continue;
    }
    if (UTextEqualsIgnoringCase(name, UText(tag))) return *site;
  }
  throw NoSuchObject();
}

namespace {

const SiteRecord& SiteOf(void* value) { return **static_cast<SiteValue*>(value); }

int PutSite(void* result, const SiteRecord& site) {
  new (result) SiteValue(&site);
  return 1;
}

int PutText(void* result, const std::string& text) {
  MakeStringValue(result, UText(text));
  return 1;
}

void AddSiteListVersion(CacheKey& key) {
  InspectorSiteContext& sites = Sites();
  const std::uint32_t version = Needed(sites.SiteListVersion)(sites);
  key.AddBytes(UText(reinterpret_cast<const char*>(&version), sizeof version));
}

int CurrentSite(void* result, void*, void*, void*, void*) { return PutSite(result, CurrentSiteInContext()); }

int SiteNamed(void* result, void* argument, void*, void*, void*) {
  return PutSite(result, FindSiteByNameInContext(StringValueBytes(argument)));
}

void ResetCursor(void* state) { *static_cast<SiteValue*>(state) = nullptr; }

int NextSite(void* result, void*, void*, void* state, void*) {
  SiteValue& cursor = *static_cast<SiteValue*>(state);
  if (!cursor) throw NoSuchObject();
  const SiteRecord& site = *cursor;
  cursor = site.next;
  return PutSite(result, site);
}

int FirstSiteStep(void* result, void* argument, void* directObject, void* state, void* data) {
  *static_cast<SiteValue*>(state) = FirstSite();
  return NextSite(result, argument, directObject, state, data);
}

int Name(void* result, void*, void* directObject, void*, void*) {
  const SiteRecord& site = SiteOf(directObject);
  if (!site.customSite) return PutText(result, site.storedName);
  InspectorSiteContext& sites = Sites();
  return PutText(result, Needed(sites.DecodeSiteName)(sites, UText(site.storedName)));
}

int Url(void* result, void*, void* directObject, void*, void*) { return PutText(result, SiteOf(directObject).url); }
int Tag(void* result, void*, void* directObject, void*, void*) { return PutText(result, SiteTag(SiteOf(directObject))); }

const char* TypeText(const SiteRecord& s) {
  if (s.operatorSite) return "Operator Site";
  if (s.actionSite) return !s.mailboxSite ? "Master Action Site" : s.customSite ? "Custom Site" : "Mailbox Site";
  return s.customSite ? "Custom Site" : s.mailboxSite ? "Mailbox Site" : "Tarnel Site";
}

int Type(void* result, void*, void* directObject, void*, void*) { return PutText(result, TypeText(SiteOf(directObject))); }

int GatherScheduleAuthority(void* result, void*, void* directObject, void*, void*) {
  static const char* const kAuthorities[] = {"Publisher", "Custom", "Manual", "Disable"};
  const std::int32_t authority = SiteOf(directObject).gatherScheduleAuthority;
  if (authority < 0 || authority > 3) throw NoSuchObject();
  return PutText(result, kAuthorities[authority]);
}

int NoFolder(void*, void*, void*, void*, void*) { throw NoSuchObject(); }

InspectorStorageContext& Storage() { return CurrentInspectorFacetOr<InspectorStorageContext, NoInspectorContext>(); }

FileLocation SiteFolderLocation(const SiteRecord& site) {
  return RequireFacetEntry<InspectorStorageContextError>(Storage().siteFolder)(UText(site.storedName));
}

int ClientFolder(void* result, void*, void* o, void*, void*) {
  folder made{filesystem_object(SiteFolderLocation(SiteOf(o)))};
  if (!made.IsFolder()) throw NoSuchObject();
  new (result) folder(made);
  return 1;
}

int Masthead(void* result, void*, void* o, void*, void*) {
  const FileLocation siteFolder = SiteFolderLocation(SiteOf(o));
  const FileLocation local = RequireFacetEntry<InspectorStorageContextError>(Storage().siteLocalFolder)(siteFolder);
  file made{filesystem_object(FileLocation::ChildNamed(local, AgentNames::MastheadFile))};
  if (!made.IsRegularFile()) throw NoSuchObject();
  new (result) file(made);
  return 1;
}

// The interval in force: the publisher's or the custom one; manual and disabled gathering have none.
int GatherInterval(void* result, void*, void* o, void*, void*) {
  constexpr std::int64_t kOneSecond = 1000000;
  const SiteRecord& site = SiteOf(o);
  std::int32_t seconds = 0;
  switch (site.gatherScheduleAuthority) {
    case 0: seconds = site.publisherGatherInterval; break;
    case 1: seconds = site.customGatherInterval; break;
    default: throw NoSuchObject();
  }
  new (result) std::int64_t(Int64TimesChecked(seconds, kOneSecond));
  return 1;
}

// The value of "site version list" is the many-part version itself.
int VersionList(void* result, void*, void* o, void*, void*) {
  new (result) ManyVersion(SiteOf(o).versionList);
  return 1;
}

int PutTime(void* result, std::int64_t time) {
  new (result) std::int64_t(time);
  return 1;
}
int LastGatherTime(void* result, void*, void* o, void*, void*) { return PutTime(result, SiteOf(o).lastGatherTime); }
int SubscribeTime(void* result, void*, void* o, void*, void*) { return PutTime(result, SiteOf(o).subscribeTime); }

int Version(void* result, void*, void* o, void*, void*) {
  new (result) std::int64_t(SiteOf(o).version);
  return 1;
}

int Evaluated(void* result, void*, void* o, void*, void*) {
  *static_cast<unsigned char*>(result) = SiteOf(o).notEvaluated ? 0 : 1;
  return 1;
}

bool MayContinue() { return InspectorInterrupter::Current().MayContinue(); }

int Group(void* result, void* argument, void* directObject, void*, void*) {
  InspectorSiteContext& sites = Sites();
  SiteGroup group;
  const std::int64_t id = *static_cast<const std::int64_t*>(argument);
  if (!Needed(sites.SiteGroupMembership)(sites, id, UText(SiteOf(directObject).url), MayContinue, group)) return 0;
  new (result) SiteGroup(group);
  return 1;
}

int Member(void* result, void*, void* o, void*, void*) {
  *static_cast<unsigned char*>(result) = static_cast<const SiteGroup*>(o)->member ? 1 : 0;
  return 1;
}

int Id(void* result, void*, void* o, void*, void*) {
  new (result) std::int64_t(static_cast<const SiteGroup*>(o)->id);
  return 1;
}

SettingStore<UnixSettingIterator>& SiteStore() { return CurrentInspectorFacet<InspectorSettingsContext>().SiteSettings(); }

int SiteSettingNamed(void* result, void* argument, void* directObject, void*, void*) {
  std::optional<NamedSetting> setting =
      LookupSettingInStore(SiteStore(), UText(SiteStoredName(SiteOf(directObject))), StringValueBytes(argument));
  if (!setting) return 0;
  new (result) NamedSetting(*setting);
  return 1;
}

void ConstructEnumeration(void* state) { new (state) SettingEnumeration(); }
void DestroyEnumeration(void* state) { static_cast<SettingEnumeration*>(state)->~SettingEnumeration(); }

int NextSiteSetting(void* result, void*, void*, void* state, void*) {
  new (result) NamedSetting(static_cast<SettingEnumeration*>(state)->NextLive());
  return 1;
}

int FirstSiteSetting(void* result, void* argument, void* directObject, void* state, void* data) {
  BeginSettingEnumeration(*static_cast<SettingEnumeration*>(state), SiteStore(),
                          UText(SiteStoredName(SiteOf(directObject))));
  return NextSiteSetting(result, argument, directObject, state, data);
}

struct SiteInspectors {
  StaticRegistrations<2, 26> r;
  SiteInspectors() {
    const char* s = "site";
    const char* g = "site group";
    const char* text = "string";
    const KeyCallback identity = AddNothingToKey;
    const KeyCallback none = nullptr;
    r.Type(s, sizeof(SiteValue), nullptr, nullptr);
    r.Type(g, sizeof(SiteGroup), nullptr, nullptr);
    r.Property("current site", "current sites", "", "", s, CurrentSite, nullptr, none);
    r.Property(s, "sites", text, "", s, SiteNamed, nullptr, AddSiteListVersion);
    r.PluralProperty(s, "sites", "", "", s, sizeof(SiteValue), FirstSiteStep, NextSite, ResetCursor, nullptr,
                     AddSiteListVersion);
    r.Property("gather schedule authority", "gather schedule authoritys", "", s, text, GatherScheduleAuthority, nullptr,
               none);
    r.Property("name", "names", "", s, text, Name, nullptr, identity);
    r.Property("url", "urls", "", s, text, Url, nullptr, identity);
    r.Property("site tag", "site tags", "", s, text, Tag, nullptr, identity);
    r.Property("type", "types", "", s, text, Type, nullptr, identity);
    r.Property("folder", "folders", "", s, "folder", NoFolder, nullptr, none);
    r.Property("client folder", "client folders", "", s, "folder", ClientFolder, nullptr, identity);
    r.Property("masthead", "mastheads", "", s, "file", Masthead, nullptr, none);
    r.Property("last gather time", "last gather times", "", s, "time", LastGatherTime, nullptr, none);
    r.Property("subscribe time", "subscribe times", "", s, "time", SubscribeTime, nullptr, identity);
    r.Property("version", "versions", "", s, "integer", Version, nullptr, none);
    r.Property("gather schedule time interval", "gather schedule time intervals", "", s, "time interval",
               GatherInterval, nullptr, none);
    r.Property("site version list", "site version lists", "", s, "site version list", VersionList, nullptr, none);
    r.Property("evaluated", "evaluateds", "", s, "boolean", Evaluated, nullptr, none);
    r.Property("group", "groups", "integer", s, g, Group, nullptr, identity);
    r.Property("member", "members", "", g, "boolean", Member, nullptr, identity);
    r.Property("id", "ids", "", g, "integer", Id, nullptr, identity);
    // The settings of a site live in the site settings store, in the section of its stored name.
    r.PluralProperty("setting", "settings", "", s, "setting", sizeof(SettingEnumeration), FirstSiteSetting,
                     NextSiteSetting, ConstructEnumeration, DestroyEnumeration);
    r.Property("setting", "settings", text, s, "setting", SiteSettingNamed, nullptr, nullptr);
  }
};

const SiteInspectors siteInspectors;

}  // namespace
