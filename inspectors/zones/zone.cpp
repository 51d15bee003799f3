/*
 * Answers a zone's properties by choosing between the kernel, the index entry and the
 * configuration file. Properties that the kernel may know go through KernelAnswer, and an empty
 * result sends them on to LoadConfiguration. The file is read at most once successfully per value
 * and then shared by all later calls. A property that no source can give ends in NoSuchObject,
 * apart from those with a default, such as the brand.
 */
#include "inspectors/zones/zone.h"

#include <optional>

#include "relevance/engine/no_such_object.h"

namespace {

// A mask, not a value: flags of 8 or 12 mean exclusive, 4 does not.
constexpr std::uint16_t kExclusiveIPFlag = 8;

// The kernel's answer for a zone that it knows, or none when the configuration must answer:
// the zone is unknown to it, or it does not know or cannot give the attribute.
template <typename Ask>
auto KernelAnswer(const ZoneIndexEntry& entry, Ask ask) -> std::optional<decltype(ask(ZoneAPI::Instance(), 0))> {
  if (!entry.HasId()) return std::nullopt;
  // Kept outside the try, so a failure to load the kernel binding reaches the caller instead of
  // passing for a missing answer.
  const ZoneAPI& kernel = ZoneAPI::Instance();
  try {
    return ask(kernel, entry.Id());
  } catch (const NoSuchObject&) {
    return std::nullopt;
  } catch (const ZoneGetattrError&) {
    return std::nullopt;
  }
}

}  // namespace

ZoneId Zone::Id() const { return entry_.Id(); }

std::int32_t Zone::InitProcessId() const {
  const ZoneId id = Id();
  std::int32_t pid = 0;
  ZoneAPI::Instance().GetAttribute(id, ZoneAttribute::InitProcessId, &pid, sizeof pid);
  return pid;
}

const std::string& Zone::RequiredOptionalField() const {
  if (entry_.Uuid().empty()) throw NoSuchObject();
  return entry_.Uuid();
}

const ZoneConfigFile& Zone::LoadConfiguration() const {
  if (!configuration_.IsLoaded()) configuration_.Load(UText(name_), UText(entry_.Path()));
  // Load can return without having loaded anything. The object then stays unloaded and the next
  // property tries again.
  if (!configuration_.IsLoaded()) throw NoSuchObject();
  return configuration_;
}

std::string Zone::Path() const {
  // The index answers first; the file is opened only when the index line gives no path.
  if (!entry_.Path().empty()) return entry_.Path();
  const std::string& path = LoadConfiguration().ZonePath();
  if (path.empty()) throw NoSuchObject();
  return path;
}

std::string Zone::ExecutionState() const {
  static const char* const kWords[] = {"uninitialized", "initialized", "ready", "booting", "running",
                                       "shutting down", "empty",       "down",  "dying",   "dead"};
  const ZoneAPI& kernel = ZoneAPI::Instance();
  // The state's number is the position in kWords, so both must keep the same order. As unsigned, a
  // negative code becomes huge and fails the same range check.
  const auto code = static_cast<std::uint32_t>(kernel.ZoneStatus(Id()));
  if (code >= std::size(kWords)) throw UnknownZoneExecutionState();
  return kWords[code];
}

bool Zone::IsExclusiveIP() const {
  if (auto flags = KernelAnswer(entry_, [](const ZoneAPI& kernel, ZoneId id) {
        std::uint16_t value = 0;
        kernel.GetAttribute(id, ZoneAttribute::Flags, &value, sizeof value);
        return value;
      })) {
    return (*flags & kExclusiveIPFlag) != 0;
  }
  // Any other text, including none or a different case, means shared.
  return LoadConfiguration().IpType() == "exclusive";
}

std::string Zone::Brand() const {
  if (auto brand = KernelAnswer(entry_, [](const ZoneAPI& kernel, ZoneId id) {
        return kernel.StringAttribute(id, ZoneAttribute::Brand);
      })) {
    return *brand;
  }
  const std::string& brand = LoadConfiguration().Brand();
  // The default applies only to the file: a brand given by the kernel is returned as it is.
  return brand.empty() ? "native" : brand;
}

std::uint64_t Zone::PhysicalMemoryCap() const {
  if (auto cap = KernelAnswer(entry_, [](const ZoneAPI& kernel, ZoneId id) {
        std::uint64_t value = 0;
        kernel.GetAttribute(id, ZoneAttribute::PhysicalCap, &value, sizeof value);
        return value;
      })) {
    // The kernel's word stands: a running zone without a cap has none, whatever its file says.
    if (*cap == 0) throw NoSuchObject();
    return *cap;
  }
  return LoadConfiguration().PhysicalMemoryCap();
}

std::string Zone::SchedulingClass() const {
  if (auto schedulingClass = KernelAnswer(entry_, [](const ZoneAPI& kernel, ZoneId id) {
        return kernel.StringAttribute(id, ZoneAttribute::SchedulingClass);
      })) {
    return *schedulingClass;
  }
  const std::string& schedulingClass = LoadConfiguration().SchedulingClass();
  if (schedulingClass.empty()) throw NoSuchObject();
  return schedulingClass;
}

std::vector<std::string> Zone::BootArguments() const {
  if (auto words = KernelAnswer(entry_, [](const ZoneAPI& kernel, ZoneId id) { return kernel.BootArguments(id); })) {
    // An empty list from the kernel is still an answer, so a zone booted without arguments does
    // not show the file's.
    return std::move(*words);
  }
  return LoadConfiguration().BootArguments();
}

bool Zone::Autoboot() const { return LoadConfiguration().Autoboot(); }

std::vector<std::string> Zone::InheritedPackageDirectories() const {
  return LoadConfiguration().InheritedPackageDirectories();
}

std::vector<ZoneNetworkInterface> Zone::NetworkInterfaces() const { return LoadConfiguration().NetworkInterfaces(); }

std::string Zone::Comment() const { return LoadConfiguration().Comment(); }

std::string Zone::ConfigurationState() const {
  // Taken from the index alone; a zone known only to the kernel has no configuration state.
  if (entry_.State().empty()) throw NoSuchObject();
  return entry_.State();
}
