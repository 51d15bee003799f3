// Loading an IPS catalog's base part and reading catalog part files. Every walk step that
// meets a document of the wrong form fails the load; an interruption of the evaluation is
// not such a failure and passes through, so a long load stops rather than answering "no
// package".
#include "inspectors/packages/ips_catalog.h"

#include <algorithm>

#include "data/json/json_member_access.h"
#include "data/json/json_parse.h"
#include "inspectors/packages/ips_catalog_parts.h"
#include "platform/files/file_paths.h"
#include "platform/files/computer_files.h"
#include "relevance/engine/inspector_context.h"
#include "relevance/engine/inspector_interruption.h"
#include "relevance/engine/no_such_object.h"
#include "settings/monitoring_readers.h"
#include "text/strings/local_conversions.h"

namespace {

constexpr const char* kBaseFileName = "catalog.base.C";

// Lets the evaluating thread's interrupter stop a long read; it keeps no state, so one
// serves every thread.
class InterruptingMonitor : public RepetitiveOperationMonitor {
 public:
  void OnRepetition() override { InspectorInterrupter::Check(); }
};

struct StateFlag {
  IpsPackageState state;
  bool IpsCatalogRecord::*flag;
};
constexpr StateFlag kStateFlags[] = {
    {IpsPackageState::Known, &IpsCatalogRecord::Known},
    {IpsPackageState::Unknown, &IpsCatalogRecord::Unknown},
    {IpsPackageState::Installed, &IpsCatalogRecord::Installed},
    {IpsPackageState::Uninstalled, &IpsCatalogRecord::Uninstalled},
    {IpsPackageState::Upgradable, &IpsCatalogRecord::Upgradable},
    {IpsPackageState::V0, &IpsCatalogRecord::StateV0},
    {IpsPackageState::V1, &IpsCatalogRecord::StateV1},
    {IpsPackageState::Obsolete, &IpsCatalogRecord::Obsolete},
    {IpsPackageState::Renamed, &IpsCatalogRecord::Renamed},
    {IpsPackageState::Unsupported, &IpsCatalogRecord::Unsupported},
    {IpsPackageState::Frozen, &IpsCatalogRecord::Frozen},
    {IpsPackageState::AltSource, &IpsCatalogRecord::AltSource},
};

}  // namespace

void IpsCatalogRecord::SetStateFlags() {
  for (const StateFlag& f : kStateFlags) {
    this->*f.flag = std::find(States.begin(), States.end(), static_cast<std::int64_t>(f.state)) != States.end();
  }
}

bool IsCatalogSignature(const std::string& name, const JSONValue::Ptr& value) {
  if (name != "_SIGNATURE") return false;
  std::string ignored;
  ReadJSONSha1Member(value, ignored);
  return true;
}

CatalogText::CatalogText() : localeIsUTF8_(LocaleIsUTF8()) {}

std::string CatalogText::operator()(UText utf8) const {
  const auto untilNul = [](std::string_view bytes) { return std::string(bytes.substr(0, bytes.find('\0'))); };
  if (localeIsUTF8_) return untilNul(utf8.View());
  return untilNul(ConvertUTF8ToLocal8Bit(utf8).AsUText().View());
}

JSONValue::Ptr MonitoredParseJSONToTree(const FileLocation& location) {
  static InterruptingMonitor monitor;
  UnixPlatform::FileReadingPath path;
  ComputerFiles::OpenRegular(location, path);
  MonitoringFileReader reader(path, monitor);
  return ParseJSONFromReader(reader);
}

bool ReadCatalogPart(const std::vector<IpsPublisherCatalogFolder>& folders, const std::string& fileName,
                     IpsCatalogFolderKind kind, const std::function<void(const JSONValue::Ptr&)>& walk) {
  for (const IpsPublisherCatalogFolder& folder : folders) {
    if (folder.kind != kind) continue;
    const FileLocation location(ConvertLocal8BitToUTF8(UText(folder.path + fileName)).AsUText());
    const JSONValue::Ptr document = MonitoredParseJSONToTree(location);
    if (!document || document->IsNull()) return false;
    try {
      walk(document);
    } catch (const InspectorInterruption&) {
      throw;
    } catch (const std::exception&) {
      return false;
    }
  }
  return true;
}

IpsCatalog::IpsCatalog(std::vector<IpsPublisherCatalogFolder> folders, IpsCatalogFolderKind kind)
    : folders_(std::move(folders)), kind_(kind) {
  loaded_ = ReadCatalogPart(folders_, kBaseFileName, kind_, [this](const JSONValue::Ptr& document) {
    ReadBase(document);
  });
  if (!loaded_) throw NoSuchObject();
  BuildIndex();
}

IpsCatalog::~IpsCatalog() = default;

IpsCatalogRecord* IpsCatalog::FindRecord(std::string_view fmriText) const {
  const auto found = recordsByFmri_.find(fmriText);
  return found == recordsByFmri_.end() ? nullptr : found->second.Get();
}

void IpsCatalog::ReadStates(const JSONValue::Ptr& metadata, std::vector<std::int64_t>& states) {
  ReadJSONIntegerArrayMember(metadata, "states", states);
}

void IpsCatalog::ReadVersionAndSignature(const JSONValue::Ptr& entry, IpsCatalogRecord& record,
                                         const IpsCatalog& catalog, const CatalogText& local) {
  AsJSONObject(entry);
  const auto readText = [&](UText name, std::string& text) {
    ReadJSONMember(entry, name, [&](const JSONValue::Ptr& value) { text = local(JSONValue::AsJSONString(value).AsUText()); });
  };
  readText("signature-sha-1", record.SignatureSha1);
  readText("version", record.Version);
  if (catalog.kind_ == IpsCatalogFolderKind::KnownState) {
    ReadJSONMember(entry, "metadata", [&](const JSONValue::Ptr& metadata) { ReadStates(metadata, record.States); });
  }
}

// A publisher met again in a later folder replaces the earlier one whole, and so does a
// package met again within its publisher.
void IpsCatalog::ReadBase(const JSONValue::Ptr& document) {
  const CatalogText local;
  ForEachCatalogMember(document, local, [&](std::string publisher, const JSONValue::Ptr& publisherValue) {
    IpsPublisherPackages packages;
    ForEachCatalogMember(publisherValue, local, [&](std::string package, const JSONValue::Ptr& packageValue) {
      const JSONArray& entries = AsJSONArray(packageValue);
      std::vector<IpsCatalogRecordPtr> versions;
      versions.reserve(entries.Elements().size());
      for (const JSONValue::Ptr& entry : entries.Elements()) {
        IpsCatalogRecordPtr record = IpsCatalogRecordPtr::Make();
        record->Catalog = this;
        ReadVersionAndSignature(entry, *record, *this, local);
        versions.push_back(std::move(record));
        InspectorInterrupter::Check();
      }
      packages.Packages[std::move(package)] = std::move(versions);
    });
    publishers_[std::move(publisher)] = std::move(packages);
  });
}

// The sort is stable, so versions whose FMRIs compare equal keep their file order and the
// later of them is the one the FMRI map finds. A version with a piece that is no number has no
// place in the order: it follows the others in file order with ordinal 0, and the count is of
// the versions the order places, so that neither the latest nor the earliest questions take
// it for the newest or the oldest, and one such version never costs the catalog its other
// packages.
void IpsCatalog::BuildIndex() {
  const std::size_t count = RecordCount();
  records_.reserve(count);
  recordsByFmri_.reserve(count);
  for (auto& [publisherName, packages] : publishers_) {
    packages.PublisherName = publisherName;
    for (auto& [packageName, versions] : packages.Packages) {
      for (const IpsCatalogRecordPtr& record : versions) {
        record->Fmri.SetFromParts(UText(publisherName), UText(packageName), UText(record->Version));
        record->SetStateFlags();
      }
      const auto ordered = std::stable_partition(versions.begin(), versions.end(), [](const IpsCatalogRecordPtr& r) {
        return IpsVersionComparable(r->Fmri.Version());
      });
      std::stable_sort(versions.begin(), ordered, [](const IpsCatalogRecordPtr& a, const IpsCatalogRecordPtr& b) {
        return a->Fmri.Compare(b->Fmri) < 0;
      });
      const auto placed = static_cast<std::int32_t>(ordered - versions.begin());
      std::int32_t ordinal = 0;
      for (auto it = versions.begin(); it != versions.end(); ++it) {
        const IpsCatalogRecordPtr& record = *it;
        record->VersionCount = placed;
        record->VersionOrdinal = it < ordered ? ++ordinal : 0;
        packages.Records.push_back(record);
        records_.push_back(record);
        // A replaced entry keeps the view into the earlier record, which the lists keep alive.
        recordsByFmri_.insert_or_assign(std::string_view(record->Fmri.Text()), record);
      }
      InspectorInterrupter::Check();
    }
  }
}

std::size_t IpsCatalog::RecordCount() const {
  std::size_t count = 0;
  for (const auto& [name, packages] : publishers_) {
    for (const auto& [package, versions] : packages.Packages) count += versions.size();
  }
  return count;
}

// A failed part leaves nothing behind, so the next request reads it again.
template <typename Part>
const Part& IpsCatalog::EnsurePart(std::unique_ptr<Part>& part) {
  if (!part) {
    try {
      part = std::make_unique<Part>(*this);
    } catch (const InspectorInterruption&) {
      throw;
    } catch (const std::exception&) {
      throw NoSuchObject();
    }
  }
  return *part;
}

const IpsDependencyCatalog& IpsCatalog::EnsureDependencyPart() { return EnsurePart(dependencyPart_); }
const IpsSummaryCatalog& IpsCatalog::EnsureSummaryPart() { return EnsurePart(summaryPart_); }
