// A zone's own configuration, read from "/etc/zones/<name>.xml" through the run-time XML
// binding: the root "zone" element's attributes and its inherited-pkg-dir, network, comment
// attr and mcap children. The global zone has no such file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/text_range.h"

class LibXML2API;
struct LibXML2Node;

struct ZoneNetworkInterface {
  std::string address;   // empty when the element gave none
  std::string physical;  // the interface name, never empty
};

// Replaces `words` with the runs of `text` between separator bytes; no word is empty.
void AssignStringVector(UText text, std::vector<std::string>& words, bool (*isSeparator)(char));

class ZoneConfigFile {
 public:
  // 0 when the record now holds the zone's configuration, 1 when there is none to be had
  // (no file, not well formed, another zone's, a zone path other than a non-empty filter);
  // a failed load leaves the record as it was. The XML binding's failures pass.
  int Load(UText zoneName, UText zonePathFilter);
  void Swap(ZoneConfigFile& other) noexcept;

  bool IsLoaded() const { return loaded_; }
  // Each accessor fails with InspectorInternalError on a record that is not loaded; those
  // of optional values fail with NoSuchObject when the file gave none.
  const std::string& ZonePath() const;
  bool HasAutoboot() const;
  bool Autoboot() const;
  const std::string& IpType() const;
  const std::vector<std::string>& BootArguments() const;
  const std::string& Brand() const;
  const std::string& SchedulingClass() const;
  const std::vector<std::string>& InheritedPackageDirectories() const;
  const std::vector<ZoneNetworkInterface>& NetworkInterfaces() const;
  bool HasComment() const;
  const std::string& Comment() const;
  bool HasPhysicalMemoryCap() const;
  std::uint64_t PhysicalMemoryCap() const;

 private:
  // The root's attributes; false when the file is not this zone's.
  bool ReadRootAttributes(const LibXML2API& xml, const LibXML2Node* root, UText zoneName, UText zonePathFilter);
  // One child of the root; elements of other names change nothing.
  void ReadChild(const LibXML2API& xml, const LibXML2Node* child);
  void RequireLoaded(std::int32_t line) const;

  bool loaded_ = false;
  std::string zonePath_;
  bool autoboot_ = false;
  bool hasAutoboot_ = false;
  std::string ipType_;
  std::vector<std::string> bootArguments_;
  std::string brand_;
  std::string schedulingClass_;
  std::vector<std::string> inheritedPackageDirectories_;
  std::vector<ZoneNetworkInterface> networkInterfaces_;
  std::string comment_;
  bool hasComment_ = false;
  std::uint64_t physicalMemoryCap_ = 0;  // 0: no cap
};
