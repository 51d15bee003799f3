// The allowed-sites restriction and its inspectors: the world's "restricted site", whether it
// is in force, the subscribed sites it allows, and the "allowed" property of a site.
#include "inspectors/misc/allowed_sites.h"

#include <algorithm>
#include <new>

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "data/url/url_info.h"
#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/site_context.h"
#include "inspectors/general/inspector_storage_context.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"

namespace {

const UText kFileName("AllowedSites.json");
const UText kAllowedSitesMember("AllowedSites");

InspectorStorageContext& Storage() { return CurrentInspectorFacet<InspectorStorageContext>(); }

// The program's folder: the parent of the program file, or the location itself when it is no
// regular file.
FileLocation ProgramFolder(const InspectorStorageContext& storage) {
  const FileLocation program = RequireFacetEntry<InspectorStorageContextError>(storage.clientExecutable)();
  FileStatus status;
  const int error = FileStatus::LStat(status, program);
  // Without a status there is no telling whether the location is a file or a folder, so this fails
  // rather than guessing a folder.
  if (status.kind == FileStatus::Absent) throw InvalidStats(error);
  return status.ShowsRegularFile() ? program.Parent() : program;
}

// Judges by presence alone, not by kind or readability. A present but malformed file is therefore
// still chosen, and its error surfaces in Load instead of the search moving on to the storage
// folder.
bool Examinable(const FileLocation& location) {
  FileStatus status;
  FileStatus::LStat(status, location);
  return status.kind != FileStatus::Absent;
}

}  // namespace

AllowedSites AllowedSites::Load() {
  AllowedSites sites;
  const InspectorStorageContext& storage = Storage();
  FileLocation file(ProgramFolder(storage), kFileName);
  if (!Examinable(file)) {
    // The storage location is asked for only when there is nothing next to the program, so a file
    // there hides the one in the storage folder.
    file = FileLocation(RequireFacetEntry<InspectorStorageContextError>(storage.storageLocation)(), kFileName);
    // No entries means no restriction: Allows then accepts every site.
    if (!Examinable(file)) return sites;
  }
  const JSONValue::Ptr root = ParseJSONToTree(file);
  const JSONObject& object = AsJSONObject(root);
  const auto member = object.FindMember(kAllowedSitesMember);
  // A file without the member is an error, not the same as having no file.
  if (member == object.AllMembers().end()) throw NoSuchJSONValue(kAllowedSitesMember);
  for (const JSONValue::Ptr& element : AsJSONArray(member->second).Elements())
    sites.Add(JSONValue::AsJSONString(element).AsUText());
  // An empty list in the file must not look like a missing file, as empty entries_ stand for no
  // restriction. The placeholder keeps the restriction in force, so "AllowedSites": [] allows no
  // site instead of every site.
  if (sites.entries_.empty()) sites.Add(UText("NONE"));
  // Worked out once after all entries are in, so that Allows need not search for "ALL" at each
  // call.
  sites.all_ = std::any_of(sites.entries_.begin(), sites.entries_.end(),
                           [](const std::string& entry) { return URLInfo::Compare(UText(entry), UText("ALL")); });
  return sites;
}

void AllowedSites::Add(UText entry) {
  for (const std::string& kept : entries_)
    if (URLInfo::Compare(UText(kept), entry)) return;
  entries_.push_back(entry.ToStdString());
}

// The order of the tests matters. "ALL" outranks the other entries, so a custom site is refused
// even when its own URL is listed beside it. Without "ALL", customSite plays no part, and a custom
// site is allowed if its URL is listed.
bool AllowedSites::Allows(UText siteUrl, bool customSite) const {
  if (entries_.empty()) return true;
  if (all_) return !customSite;
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const std::string& entry) { return URLInfo::Compare(UText(entry), siteUrl); });
}

// Reads and parses the file at each call; to test many sites against one state of the file, keep
// the result of Load and call Allows on it.
bool AllowedSites::IsAllowed(UText siteUrl, bool customSite) { return Load().Allows(siteUrl, customSite); }

namespace {

using SiteValue = const SiteRecord*;

const SiteRecord* FirstSite() {
  InspectorSiteContext& sites = CurrentInspectorFacet<InspectorSiteContext>();
  return RequireFacetEntry<InspectorSiteContextError>(sites.FirstSite)(sites);
}

// Results follow the site list: a new list starts at another first site.
void AddFirstSite(CacheKey& key) {
  const SiteRecord* first = FirstSite();
  // The bytes of the pointer itself go into the key, not the record it points to. An empty site
  // list adds a null pointer.
  key.AddBytes(UText(reinterpret_cast<const char*>(&first), sizeof first));
}

int RestrictedSite(void* result, void*, void*, void*, void*) {
  new (result) AllowedSites(AllowedSites::Load());
  return 1;
}

int Enabled(void* result, void*, void* directObject, void*, void*) {
  *static_cast<unsigned char*>(result) = static_cast<const AllowedSites*>(directObject)->Enabled() ? 1 : 0;
  return 1;
}

void StartSites(SiteValue& cursor, void*, void*) { cursor = FirstSite(); }
bool SitesAtEnd(SiteValue& cursor) { return cursor == nullptr; }

// Walks the linked site list to the next allowed site. With sites A, B and C and B refused, the
// first call returns A and leaves the cursor on B; the second passes over B, returns C and leaves
// the cursor null.
int NextAllowedSite(void* result, SiteValue& cursor, void*, void* directObject) {
  // The restriction is the one loaded when the direct object was made, so the whole walk uses one
  // state of the file.
  const AllowedSites& restriction = *static_cast<const AllowedSites*>(directObject);
  while (cursor) {
    const SiteRecord* site = cursor;
    // Moved on before the test, so that the next call resumes behind the site returned here.
    cursor = site->next;
    if (restriction.Allows(UText(site->url), site->customSite)) {
      // The value is a pointer to the list's record, not a copy of it.
      new (result) SiteValue(site);
      return 1;
    }
  }
  // Reached when the remaining sites are all refused. SitesAtEnd cannot foresee that, since it
  // only sees whether the cursor is null.
  throw NoSuchObject();
}

using AllowedSiteSteps = PluralSteps<SiteValue, &StartSites, &SitesAtEnd, &NextAllowedSite>;

int SiteAllowed(void* result, void*, void* directObject, void*, void*) {
  // A site value is itself a pointer to a record, hence the two dereferences.
  const SiteRecord& site = **static_cast<const SiteValue*>(directObject);
  *static_cast<unsigned char*>(result) = AllowedSites::IsAllowed(UText(SiteURLText(site)), IsCustomSite(site)) ? 1 : 0;
  return 1;
}

void DestroyRestriction(void* value) { static_cast<AllowedSites*>(value)->~AllowedSites(); }

struct AllowedSiteInspectors {
  // One type and four other registrations, the plural "allowed sites" among them.
  StaticRegistrations<1, 4> r;
  AllowedSiteInspectors() {
    const char* t = "restricted site";
    r.Type(t, sizeof(AllowedSites), nullptr, nullptr, DestroyRestriction);
    r.Property(t, "restricted sites", "", "", t, RestrictedSite, nullptr, NoCacheHook);
    r.Property("enabled", "enableds", "", t, "boolean", Enabled, nullptr, NoCacheHook);
    AllowedSiteSteps::Register(r, "allowed site", "allowed sites", "", t, "site", AddFirstSite);
    r.Property("allowed", "alloweds", "", "site", "boolean", SiteAllowed, nullptr, NoCacheHook);
  }
};

const AllowedSiteInspectors allowedSiteInspectors;

}  // namespace
