// A zone as the relevance language sees it: its name, what the kernel and the index know of
// it, and its configuration file, loaded on first need and kept for the value's life. The
// kernel answers first where it knows the zone; the configuration answers otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "inspectors/zones/zone_config_file.h"
#include "inspectors/zones/zone_index.h"
#include "relevance/engine/inspector_defined_error.h"

struct UnknownZoneExecutionState : InspectorDefinedError {
  UText GetErrorText() const override { return "Unknown Solaris zone execution state"; }
  UText GetMessage() const override { return GetErrorText(); }
};

class Zone {
 public:
  Zone(std::string name, ZoneIndexEntry entry) : name_(std::move(name)), entry_(std::move(entry)) {}

  const std::string& Name() const { return name_; }
  const ZoneIndexEntry& Entry() const { return entry_; }

  // NoSuchObject when the kernel does not know the zone.
  ZoneId Id() const;
  std::int32_t InitProcessId() const;
  // The uuid text of the index line; NoSuchObject when it has none.
  const std::string& RequiredOptionalField() const;
  // The configuration, loaded unless it is; NoSuchObject when there is none.
  const ZoneConfigFile& LoadConfiguration() const;

  std::string Path() const;
  // The word of the kernel's state of the zone.
  std::string ExecutionState() const;
  bool IsExclusiveIP() const;
  std::string Brand() const;
  std::uint64_t PhysicalMemoryCap() const;
  std::string SchedulingClass() const;
  std::vector<std::string> BootArguments() const;
  bool Autoboot() const;
  std::vector<std::string> InheritedPackageDirectories() const;
  std::vector<ZoneNetworkInterface> NetworkInterfaces() const;
  std::string Comment() const;
  std::string ConfigurationState() const;

 private:
  std::string name_;
  ZoneIndexEntry entry_;
  // Loaded by the first property that needs it, through a const value of the engine.
  mutable ZoneConfigFile configuration_;
};
