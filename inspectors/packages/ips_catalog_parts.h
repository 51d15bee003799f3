// The dependency part ("catalog.dependency.C") and the summary part ("catalog.summary.C") of
// an IPS catalog: per publisher, package and version, the action lines of that version. Each
// part is read from the catalog's folders on its first request, and its action pass then
// attaches one entry per version to the catalog record of the same FMRI: dependencies and
// the renamed and obsolete marks, or the summary and description. A version entry reads
//   {"version": "...", "actions": ["depend fmri=pkg:/a@1 type=require", "set name=... value=..."]}
#pragma once

#include <map>
#include <string>
#include <vector>

#include "data/json/json_value.h"

class IpsCatalog;

struct IpsCatalogPartVersion {
  // Both as the file holds them, UTF-8.
  std::string Version;
  std::vector<std::string> Actions;
};

// Publisher name to package name to versions in file order; names in the local encoding.
using IpsCatalogPartPackages = std::map<std::string, std::map<std::string, std::vector<IpsCatalogPartVersion>>>;

class IpsCatalogPart {
 public:
  virtual ~IpsCatalogPart() = default;
  IpsCatalogPart(const IpsCatalogPart&) = delete;
  IpsCatalogPart& operator=(const IpsCatalogPart&) = delete;

  const IpsCatalogPartPackages& Packages() const { return packages_; }
  bool Loaded() const { return loaded_; }

 protected:
  // Reads `fileName` from the catalog's folders of its kind; NoSuchObject when a document is
  // the JSON null or not of the part's form, file failures pass through.
  IpsCatalogPart(IpsCatalog& catalog, const char* fileName);

  IpsCatalog& catalog_;

 private:
  void ParsePackages(const JSONValue::Ptr& document);

  IpsCatalogPartPackages packages_;
  bool loaded_ = false;
};

class IpsDependencyCatalog : public IpsCatalogPart {
 public:
  explicit IpsDependencyCatalog(IpsCatalog& catalog);

 private:
  void ReadPackageActions();
};

class IpsSummaryCatalog : public IpsCatalogPart {
 public:
  explicit IpsSummaryCatalog(IpsCatalog& catalog);

 private:
  void ReadPackageActions();
};
