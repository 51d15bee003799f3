// IpsCatalog: the package catalog of one IPS image or repository in memory, one record per
// package version, read from the base part "catalog.base.C" of each of the owner's catalog
// folders of one kind and indexed at once: every record gets its FMRI, its state flags and
// its place among the versions of its package. The dependency and summary parts are read on
// their first request. The catalog is read once; a change of the files is seen by a new one.
//
// A part file is one JSON document per folder:
//   {"_SIGNATURE": {"sha-1": ...}, "<publisher>": {"_SIGNATURE": ..., "<package>": [entry...]}}
// where a base entry is {"signature-sha-1": "...", "version": "...", "metadata": {"states": [..]}}.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/json/json_value.h"
#include "data/sharing/sharing_ptr.h"
#include "inspectors/packages/ips_catalog_entries.h"
#include "inspectors/packages/ips_fmri.h"
#include "platform/files/file_location.h"

class IpsCatalog;
class IpsDependencyCatalog;
class IpsSummaryCatalog;

enum class IpsCatalogFolderKind : std::int32_t {
  // The known-state catalog of an installed image: entries carry their states.
  KnownState = 0,
  // A publisher's catalog: entries carry no metadata.
  Publisher = 1,
};

struct IpsPublisherCatalogFolder {
  IpsCatalogFolderKind kind;
  // Local 8-bit encoding; a part's file name is appended directly, so it ends with "/".
  std::string path;
};

// The IPS state numbers that have a flag of their own; others stay in States only.
enum class IpsPackageState : std::int64_t {
  Known = 0,
  Unknown = 1,
  Installed = 2,
  Uninstalled = 3,
  Upgradable = 4,
  V0 = 6,
  V1 = 7,
  Obsolete = 8,
  Renamed = 9,
  Unsupported = 10,
  Frozen = 11,
  AltSource = 101,
};

struct IpsCatalogRecord {
  std::string SignatureSha1;
  std::string Version;
  std::vector<std::int64_t> States;
  bool Known = false;
  bool Unknown = false;
  bool Installed = false;
  bool Uninstalled = false;
  bool Upgradable = false;
  bool StateV0 = false;
  bool StateV1 = false;
  bool Obsolete = false;
  bool Renamed = false;
  bool Unsupported = false;
  bool Frozen = false;
  bool AltSource = false;
  ips_fmri<false> Fmri;
  // The number of versions of the package in its publisher that the FMRI order places, and
  // this one's 1-based place among them: the newest has VersionOrdinal == VersionCount. A
  // version the order cannot place (a piece that is no number) has ordinal 0.
  std::int32_t VersionCount = 0;
  std::int32_t VersionOrdinal = 0;
  IpsDependencyCatalogEntryPtr DependencyPart;
  IpsSummaryCatalogEntryPtr SummaryPart;
  // The catalog the record was read into; it does not own the catalog.
  IpsCatalog* Catalog = nullptr;

  // Each flag is set exactly when its state number occurs in States.
  void SetStateFlags();
};
using IpsCatalogRecordPtr = SharingPtr<IpsCatalogRecord>;

struct IpsPublisherPackages {
  // Package name to its versions: in file order while loading, in FMRI order once indexed.
  std::map<std::string, std::vector<IpsCatalogRecordPtr>> Packages;
  // Every version of the publisher, package by package.
  std::vector<IpsCatalogRecordPtr> Records;
  std::string PublisherName;
};

// Reads `fileName` from every folder of `kind`, in list order, and hands each document to
// `walk`. Missing, unreadable and malformed files raise their failures. False when a document
// is the JSON null (later folders are not read) or when a walk fails; an interruption of the
// evaluation passes through.
bool ReadCatalogPart(const std::vector<IpsPublisherCatalogFolder>& folders, const std::string& fileName,
                     IpsCatalogFolderKind kind, const std::function<void(const JSONValue::Ptr&)>& walk);

// The JSON document of a regular file, read through a reader that lets the evaluation's
// interrupter stop the read before every block.
JSONValue::Ptr MonitoredParseJSONToTree(const FileLocation& location);

// Names and texts of catalog documents in the local 8-bit encoding, up to their first NUL
// byte. The locale is asked once, when the converter is made: in a UTF-8 locale the bytes are
// taken as they are, without a conversion per name.
class CatalogText {
 public:
  CatalogText();
  std::string operator()(UText utf8) const;

 private:
  bool localeIsUTF8_;
};

// Calls `visit` (name, value) for every member of a catalog document's object in key order,
// the name converted, except "_SIGNATURE", whose "sha-1" must be a string and is not used.
template <typename Visit>
void ForEachCatalogMember(const JSONValue::Ptr& object, const CatalogText& local, Visit&& visit);

class IpsCatalog {
 public:
  // Loads and indexes the catalog. NoSuchObject when a base part is the JSON null or not of
  // the catalog's form; file and JSON syntax failures pass through.
  IpsCatalog(std::vector<IpsPublisherCatalogFolder> folders, IpsCatalogFolderKind kind);
  ~IpsCatalog();
  IpsCatalog(const IpsCatalog&) = delete;
  IpsCatalog& operator=(const IpsCatalog&) = delete;

  bool Loaded() const { return loaded_; }
  IpsCatalogFolderKind Kind() const { return kind_; }
  const std::vector<IpsPublisherCatalogFolder>& Folders() const { return folders_; }
  // Publisher name to its packages, in byte order of the names.
  const std::map<std::string, IpsPublisherPackages>& Publishers() const { return publishers_; }
  // Every record: publisher by publisher, package by package, each package in FMRI order.
  const std::vector<IpsCatalogRecordPtr>& Records() const { return records_; }
  // The record of an FMRI text ("pkg://publisher/name@version"), or null.
  IpsCatalogRecord* FindRecord(std::string_view fmriText) const;

  // The parts, read on the first call; NoSuchObject when that fails, and the next call tries
  // again.
  const IpsDependencyCatalog& EnsureDependencyPart();
  const IpsSummaryCatalog& EnsureSummaryPart();

  // The member "states" of a version entry's metadata.
  static void ReadStates(const JSONValue::Ptr& metadata, std::vector<std::int64_t>& states);
  // Fills `record` from one version entry of the base part.
  static void ReadVersionAndSignature(const JSONValue::Ptr& entry, IpsCatalogRecord& record, const IpsCatalog& catalog,
                                      const CatalogText& local);

 private:
  template <typename Part>
  const Part& EnsurePart(std::unique_ptr<Part>& part);
  void ReadBase(const JSONValue::Ptr& document);
  void BuildIndex();
  std::size_t RecordCount() const;

  bool loaded_ = false;
  std::map<std::string, IpsPublisherPackages> publishers_;
  std::vector<IpsCatalogRecordPtr> records_;
  // Keyed by views of the records' own FMRI texts, which the map's handles keep alive.
  std::unordered_map<std::string_view, IpsCatalogRecordPtr> recordsByFmri_;
  std::vector<IpsPublisherCatalogFolder> folders_;
  IpsCatalogFolderKind kind_;
  std::unique_ptr<IpsDependencyCatalog> dependencyPart_;
  std::unique_ptr<IpsSummaryCatalog> summaryPart_;
};

// The signature member's check, shared by the walks of every part.
bool IsCatalogSignature(const std::string& name, const JSONValue::Ptr& value);

template <typename Visit>
void ForEachCatalogMember(const JSONValue::Ptr& object, const CatalogText& local, Visit&& visit) {
  for (const auto& [key, value] : JSONValue::AsObject(object).AllMembers()) {
    std::string name = local(key.AsUText());
    if (!IsCatalogSignature(name, value)) visit(std::move(name), value);
  }
}
