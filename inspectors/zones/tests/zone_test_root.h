// A machine of zones for one test: a root folder standing in for "/" (TVK_ROOT) with the zone
// index, configuration files and the XML library where the agent looks for them, and a
// stand-in kernel that knows the zones the test names. Both are undone when the test ends.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/tests/scratch_folder.h"
#include "inspectors/zones/kernel_zone_standin.h"
#include "inspectors/zones/libxml2_api.h"
#include "inspectors/zones/zone_api.h"

inline constexpr const char* kSystemLibXML2 = "/usr/lib/x86_64-linux-gnu/libxml2.so.2";

inline KernelZoneStandIn::Zone KernelZone(std::int32_t id, std::string name, std::int32_t rawStatus = 4) {
  KernelZoneStandIn::Zone zone;
  zone.id = id;
  zone.name = std::move(name);
  zone.rawStatus = rawStatus;
  return zone;
}

class ZoneTestRoot {
 public:
  ZoneTestRoot() {
    std::filesystem::create_directories(folder_.Path() + "/etc/zones");
    std::filesystem::create_directories(folder_.Path() + "/usr/lib");
    std::filesystem::create_symlink(kSystemLibXML2, folder_.Path() + "/usr/lib/libxml2.so");
    if (const char* saved = std::getenv("TVK_ROOT")) savedRoot_ = saved;
    ::setenv("TVK_ROOT", folder_.Path().c_str(), 1);
    LibXML2API::SetLibraryPathsForTesting(std::nullopt);
    ZoneAPI::ResetStatusNumberingForTesting();
    SetKernel({KernelZone(0, "global")});
  }
  ~ZoneTestRoot() {
    KernelZoneStandIn::SetTable(std::nullopt);
    ZoneAPI::ResetStatusNumberingForTesting();
    LibXML2API::SetLibraryPathsForTesting(std::nullopt);
    if (savedRoot_) {
      ::setenv("TVK_ROOT", savedRoot_->c_str(), 1);
    } else {
      ::unsetenv("TVK_ROOT");
    }
  }
  ZoneTestRoot(const ZoneTestRoot&) = delete;
  ZoneTestRoot& operator=(const ZoneTestRoot&) = delete;

  void SetKernel(std::vector<KernelZoneStandIn::Zone> zones, std::vector<KernelZoneStandIn::ErrnoAnswer> answers = {}) {
    KernelZoneStandIn::SetTable(KernelZoneStandIn::Table{std::move(zones), std::move(answers)});
  }
  std::string WriteIndex(const std::string& lines) const { return folder_.Write("etc/zones/index", lines); }
  std::string WriteZone(const std::string& name, const std::string& xml) const {
    return folder_.Write("etc/zones/" + name + ".xml", xml);
  }
  // The XML library is missing from now on.
  void RemoveLibXML2() const {
    std::filesystem::remove(folder_.Path() + "/usr/lib/libxml2.so");
    LibXML2API::SetLibraryPathsForTesting(std::nullopt);
  }
  const std::string& Path() const { return folder_.Path(); }

 private:
  ScratchFolder folder_;
  std::optional<std::string> savedRoot_;
};
