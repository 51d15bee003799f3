// Reading the dependency and summary parts, and their action passes. Actions and attributes
// are matched by exact name; an action of any other name is ignored, and so is a "set"
// without a name or a value and a "depend" without a non-empty fmri and type.
#include "inspectors/packages/ips_catalog_parts.h"

#include "data/json/json_member_access.h"
#include "inspectors/packages/ips_action_line.h"
#include "inspectors/packages/ips_catalog.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/no_such_object.h"

namespace {

std::string JSONText(const JSONValue::Ptr& value) {
  return std::string(JSONValue::AsJSONString(value).AsUText().View());
}

IpsCatalogPartVersion ReadVersionEntry(const JSONValue::Ptr& element) {
  IpsCatalogPartVersion version;
  AsJSONObject(element);
  ReadJSONMember(element, "version", [&](const JSONValue::Ptr& text) { version.Version = JSONText(text); });
  ReadJSONArrayMember(element, "actions",
                      [&](const JSONValue::Ptr& action) { version.Actions.push_back(JSONText(action)); });
  return version;
}

std::vector<IpsCatalogPartVersion> ReadVersions(const JSONValue::Ptr& array) {
  std::vector<IpsCatalogPartVersion> versions;
  const JSONArray& elements = AsJSONArray(array);
  versions.reserve(elements.Elements().size());
  for (const JSONValue::Ptr& element : elements.Elements()) {
    versions.push_back(ReadVersionEntry(element));
    InspectorInterrupter::Check();
  }
  return versions;
}

std::map<std::string, std::vector<IpsCatalogPartVersion>> ReadPackageEntries(const JSONValue::Ptr& publisher,
                                                                             const CatalogText& local) {
  std::map<std::string, std::vector<IpsCatalogPartVersion>> packages;
  ForEachCatalogMember(publisher, local, [&](std::string package, const JSONValue::Ptr& versions) {
    packages[std::move(package)] = ReadVersions(versions);
  });
  return packages;
}

// The first value of an attribute; empty when it is absent.
UText FirstValue(const IpsActionAttributes& attributes, const char* name) {
  const auto found = attributes.find(name);
  return found == attributes.end() || found->second.empty() ? UText() : found->second.front();
}

// One setting per value of a "set" action, without a section: "pkg.summary=..."; `rule` sees
// each setting as it is appended.
template <typename Rule>
void AddSetSettings(const IpsActionAttributes& attributes, std::vector<IpsSettingPieces>& settings, Rule&& rule) {
  const auto names = attributes.find("name");
  const auto values = attributes.find("value");
  if (names == attributes.end() || names->second.empty()) return;
  if (values == attributes.end() || values->second.empty()) return;
  for (const UText value : values->second) {
    settings.emplace_back(UText(), names->second.front(), value);
    rule(settings.back());
  }
}

// Visits every version of the part in map order with a fresh entry that is attached to the
// catalog record of the same FMRI, if there is one. A record met twice (two versions with the
// same text) keeps the later entry.
template <typename Entry, typename Interpret>
void AttachEntries(const IpsCatalogPartPackages& packages, IpsCatalog& catalog, SharingPtr<Entry> IpsCatalogRecord::*slot,
                   Interpret&& interpret) {
  for (const auto& [publisher, publisherPackages] : packages) {
    for (const auto& [name, versions] : publisherPackages) {
      for (const IpsCatalogPartVersion& version : versions) {
        const std::string key = ips_fmri_base::FullFmriText(UText(publisher), UText(name), UText(version.Version));
        SharingPtr<Entry> entry = SharingPtr<Entry>::Make();
        if (IpsCatalogRecord* record = catalog.FindRecord(key)) record->*slot = entry;
        for (const std::string& line : version.Actions) {
          IpsActionAttributes attributes;
          const std::string action = IpsAction::SplitAttributes(UText(line), attributes, UText(" "));
          interpret(action, attributes, *entry);
        }
      }
    }
  }
}

}  // namespace

IpsCatalogPart::IpsCatalogPart(IpsCatalog& catalog, const char* fileName) : catalog_(catalog) {
  loaded_ = ReadCatalogPart(catalog.Folders(), fileName, catalog.Kind(),
                            [this](const JSONValue::Ptr& document) { ParsePackages(document); });
  if (!loaded_) throw NoSuchObject();
}

// A publisher met again in a later folder replaces the earlier one whole.
void IpsCatalogPart::ParsePackages(const JSONValue::Ptr& document) {
  const CatalogText local;
  ForEachCatalogMember(document, local, [&](std::string publisher, const JSONValue::Ptr& value) {
    packages_[std::move(publisher)] = ReadPackageEntries(value, local);
  });
}

IpsDependencyCatalog::IpsDependencyCatalog(IpsCatalog& catalog) : IpsCatalogPart(catalog, "catalog.dependency.C") {
  ReadPackageActions();
}

void IpsDependencyCatalog::ReadPackageActions() {
  AttachEntries(Packages(), catalog_, &IpsCatalogRecord::DependencyPart,
                [](const std::string& action, const IpsActionAttributes& attributes, IpsDependencyCatalogEntry& entry) {
                  if (action == "set") {
                    // Marks are only ever set: one "true" among several values is enough.
                    AddSetSettings(attributes, entry.Settings, [&](const IpsSettingPieces& setting) {
                      if (setting.Value != "true") return;
                      if (setting.Name == "pkg.renamed") entry.Renamed = true;
                      if (setting.Name == "pkg.obsolete") entry.Obsolete = true;
                    });
                  } else if (action == "depend") {
                    const UText fmri = FirstValue(attributes, "fmri");
                    const UText type = FirstValue(attributes, "type");
                    if (fmri.IsEmpty() || type.IsEmpty()) return;
                    IpsFmriEntry& dependency = entry.Dependencies.emplace_back();
                    dependency.FmriText = fmri.ToStdString();
                    dependency.Type = type.ToStdString();
                  }
                });
}

IpsSummaryCatalog::IpsSummaryCatalog(IpsCatalog& catalog) : IpsCatalogPart(catalog, "catalog.summary.C") {
  ReadPackageActions();
}

void IpsSummaryCatalog::ReadPackageActions() {
  AttachEntries(Packages(), catalog_, &IpsCatalogRecord::SummaryPart,
                [](const std::string& action, const IpsActionAttributes& attributes, IpsSummaryCatalogEntry& entry) {
                  if (action != "set") return;
                  AddSetSettings(attributes, entry.Settings, [&](const IpsSettingPieces& setting) {
                    if (setting.Value.empty()) return;
                    if (setting.Name == "pkg.summary") entry.Summary = setting.Value;
                    if (setting.Name == "pkg.description") entry.Description = setting.Value;
                  });
                });
}
