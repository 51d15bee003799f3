#include "inspectors/zones/zone_config_file.h"

#include <optional>
#include <utility>

#include "data/numerals/numerals.h"
#include "inspectors/zones/libxml2_api.h"
#include "platform/system_paths.h"
#include "relevance/engine/inspector_defined_error.h"
#include "relevance/engine/no_such_object.h"
#include "text/strings/text_range_utilities.h"

namespace {

// The failure report of an accessor names this file and the accessor's own line.
constexpr const char* kAccessorFile = "c/ZoneConfigFile";

// Parser messages would reach the user's terminal: a missing or broken file is no message.
constexpr std::int32_t kQuietParsing = 0x20 | 0x40;

}  // namespace

void AssignStringVector(UText text, std::vector<std::string>& words, bool (*isSeparator)(char)) {
  std::vector<std::string> result;
  for (UText word : SplitTokens(text, isSeparator)) result.push_back(word.ToStdString());
  words = std::move(result);
}

int ZoneConfigFile::Load(UText zoneName, UText zonePathFilter) {
  if (zoneName.View() == "global") return 1;
  // A name is one path segment: the file of another folder is no zone's configuration.
  if (zoneName.IsEmpty() || UTextContains(zoneName, '/') || UTextContains(zoneName, '\0')) return 1;
  const LibXML2API& xml = LibXML2API::Instance();
  const std::string file = SystemPaths::Map("/etc/zones/" + zoneName.ToStdString() + ".xml");
  const XmlDocument document = xml.ReadFile(file.c_str(), nullptr, kQuietParsing);
  const LibXML2Node* root = document.RootElement();
  const char* rootName = LibXML2API::ElementName(root);
  if (!rootName || std::string_view(rootName) != "zone") return 1;

  ZoneConfigFile loaded;
  if (!loaded.ReadRootAttributes(xml, root, zoneName, zonePathFilter)) return 1;
  for (const LibXML2Node* child = LibXML2API::FirstChild(root); child; child = LibXML2API::NextSibling(child)) {
    loaded.ReadChild(xml, child);
  }
  loaded.loaded_ = true;
  Swap(loaded);
  return 0;
}

bool ZoneConfigFile::ReadRootAttributes(const LibXML2API& xml, const LibXML2Node* root, UText zoneName,
                                        UText zonePathFilter) {
  const std::optional<std::string> name = xml.Property(root, "name");
  if (!name || *name != zoneName.View()) return false;
  if (std::optional<std::string> path = xml.Property(root, "zonepath")) zonePath_ = std::move(*path);
  if (!zonePathFilter.IsEmpty() && zonePath_ != zonePathFilter.View()) return false;
  if (const std::optional<std::string> value = xml.Property(root, "autoboot")) {
    // Exactly these two words; any other text leaves the zone without an autoboot value.
    if (*value == "true" || *value == "false") {
      hasAutoboot_ = true;
      autoboot_ = *value == "true";
    }
  }
  if (std::optional<std::string> value = xml.Property(root, "ip-type")) ipType_ = std::move(*value);
  if (const std::optional<std::string> value = xml.Property(root, "bootargs")) {
    AssignStringVector(UText(*value), bootArguments_, IsSpaceByte);
  }
  if (std::optional<std::string> value = xml.Property(root, "brand")) brand_ = std::move(*value);
  if (std::optional<std::string> value = xml.Property(root, "scheduling-class")) schedulingClass_ = std::move(*value);
  return true;
}

void ZoneConfigFile::ReadChild(const LibXML2API& xml, const LibXML2Node* child) {
  const char* name = LibXML2API::ElementName(child);
  if (!name) return;
  const std::string_view element(name);
  if (element == "inherited-pkg-dir") {
    if (std::optional<std::string> directory = xml.Property(child, "directory")) {
      inheritedPackageDirectories_.push_back(std::move(*directory));
    }
  } else if (element == "network") {
    std::optional<std::string> physical = xml.Property(child, "physical");
    if (physical && !physical->empty()) {
      networkInterfaces_.push_back({xml.Property(child, "address").value_or(""), std::move(*physical)});
    }
  } else if (element == "attr") {
    if (xml.Property(child, "name") == "comment") {
      if (std::optional<std::string> value = xml.Property(child, "value")) comment_ = std::move(*value);
      hasComment_ = true;
    }
  } else if (element == "mcap") {
    if (const std::optional<std::string> cap = xml.Property(child, "physcap")) {
      // Digits only, within 64 bits; any other text is no cap.
      physicalMemoryCap_ = ParseDecimal64At(UText(*cap), 0);
    }
  }
}

void ZoneConfigFile::Swap(ZoneConfigFile& other) noexcept {
  using std::swap;
  swap(loaded_, other.loaded_);
  swap(zonePath_, other.zonePath_);
  swap(autoboot_, other.autoboot_);
  swap(hasAutoboot_, other.hasAutoboot_);
  swap(ipType_, other.ipType_);
  swap(bootArguments_, other.bootArguments_);
  swap(brand_, other.brand_);
  swap(schedulingClass_, other.schedulingClass_);
  swap(inheritedPackageDirectories_, other.inheritedPackageDirectories_);
  swap(networkInterfaces_, other.networkInterfaces_);
  swap(comment_, other.comment_);
  swap(hasComment_, other.hasComment_);
  swap(physicalMemoryCap_, other.physicalMemoryCap_);
}

void ZoneConfigFile::RequireLoaded(std::int32_t line) const {
  if (!loaded_) throw InspectorInternalError(kAccessorFile, line);
}

const std::string& ZoneConfigFile::ZonePath() const {
  RequireLoaded(209);
  return zonePath_;
}
bool ZoneConfigFile::HasAutoboot() const {
  RequireLoaded(215);
  return hasAutoboot_;
}
bool ZoneConfigFile::Autoboot() const {
  RequireLoaded(221);
  if (!hasAutoboot_) throw NoSuchObject();
  return autoboot_;
}
const std::string& ZoneConfigFile::IpType() const {
  RequireLoaded(231);
  return ipType_;
}
const std::vector<std::string>& ZoneConfigFile::BootArguments() const {
  RequireLoaded(237);
  return bootArguments_;
}
const std::string& ZoneConfigFile::Brand() const {
  RequireLoaded(243);
  return brand_;
}
const std::string& ZoneConfigFile::SchedulingClass() const {
  RequireLoaded(249);
  return schedulingClass_;
}
const std::vector<std::string>& ZoneConfigFile::InheritedPackageDirectories() const {
  RequireLoaded(255);
  return inheritedPackageDirectories_;
}
const std::vector<ZoneNetworkInterface>& ZoneConfigFile::NetworkInterfaces() const {
  RequireLoaded(261);
  return networkInterfaces_;
}
bool ZoneConfigFile::HasComment() const {
  RequireLoaded(267);
  return hasComment_;
}
const std::string& ZoneConfigFile::Comment() const {
  RequireLoaded(273);
  if (!hasComment_) throw NoSuchObject();
  return comment_;
}
bool ZoneConfigFile::HasPhysicalMemoryCap() const {
  RequireLoaded(283);
  return physicalMemoryCap_ != 0;
}
std::uint64_t ZoneConfigFile::PhysicalMemoryCap() const {
  RequireLoaded(289);
  if (physicalMemoryCap_ == 0) throw NoSuchObject();
  return physicalMemoryCap_;
}
