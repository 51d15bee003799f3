// The client's "version" (the host application's "Version" entry), the computer's "power
// level" with its flags and text, and the client's "upload progress" from the status facet.
#include <string>

#include "inspectors/agent/inspector_family.h"
#include "inspectors/agent/library_context.h"
#include "inspectors/agent/power_level.h"
#include "inspectors/agent/status_context.h"
#include "platform/sys/power_status.h"
#include "relevance/types/string_value_access.h"
#include "relevance/types/version.h"

namespace {

constexpr std::size_t kUploadProgressLimit = 512;

int ClientVersion(void* result, void*, void*, void*, void*) {
  FindModuleNamed(UText("HostApplication"));
  const UText text = ModuleVersionString(UText("Version"));
  new (result) Version(Version::FromText(text.begin, text.Length()));
  return 1;
}

int PowerLevel(void* result, void*, void*, void*, void*) {
  PowerStatus status;
  status.flags = 0;
  status.level = 255;
  GetPowerStatus(status);
  new (result) PowerStatus(status);
  return 1;
}

template <std::uint32_t Flag>
int HasFlag(void* result, void*, void* power, void*, void*) {
  *static_cast<unsigned char*>(result) = (ValueOf<PowerStatus>(power).flags & Flag) ? 1 : 0;
  return 1;
}

}  // namespace

std::string PowerLevelText(std::uint32_t flags) {
  std::string text;
  if (flags & PowerStatus::FullBattery) {
    text = "full battery power ";
  } else if (flags & PowerStatus::NormalBattery) {
    text = "normal battery power ";
  } else if (flags & PowerStatus::LowBattery) {
    text = "low battery power ";
  }
  text += (flags & PowerStatus::PluggedIn) ? "plugged in" : (flags & PowerStatus::OnUps) ? "on ups" : "unplugged";
  return text;
}

namespace {

void PowerLevelAsString(void* result, void* power, void*) {
  MakeStringValue(result, UText(PowerLevelText(ValueOf<PowerStatus>(power).flags)));
}

// The text is cut at the last whole UTF-8 character within the limit.
int UploadProgress(void* result, void*, void*, void*, void*) {
  auto& status = CurrentInspectorFacet<InspectorStatusContext>();
  std::string text;
  if (!status.GetUploadProgress(text)) throw NoSuchObject();
  if (text.size() > kUploadProgressLimit) {
    std::size_t end = kUploadProgressLimit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    text.resize(end);
  }
  MakeStringValue(result, UText(text));
  return 1;
}

struct ClientStatusInspectors {
  StaticRegistrations<1, 9> r;
  ClientStatusInspectors() {
    const char* power = "power level";
    r.Property("version", "versions", "", "client", "version", ClientVersion, nullptr, PassThroughCacheHook);
    r.Type(power, sizeof(PowerStatus), nullptr, nullptr);
    r.Property(power, "power levels", "", "", power, PowerLevel, nullptr, PassThroughCacheHook);
    r.Cast("string", power, "string", PowerLevelAsString, PassThroughCacheHook);
    r.Property("full", "fulls", "", power, "boolean", HasFlag<PowerStatus::FullBattery>, nullptr, PassThroughCacheHook);
    r.Property("normal", "normals", "", power, "boolean", HasFlag<PowerStatus::NormalBattery>, nullptr,
               PassThroughCacheHook);
    r.Property("low", "lows", "", power, "boolean", HasFlag<PowerStatus::LowBattery>, nullptr, PassThroughCacheHook);
    r.Property("plugged", "pluggeds", "", power, "boolean", HasFlag<PowerStatus::PluggedIn>, nullptr,
               PassThroughCacheHook);
    r.Property("ups", "upss", "", power, "boolean", HasFlag<PowerStatus::OnUps>, nullptr, PassThroughCacheHook);
    r.Property("upload progress", "upload progresses", "", "client", "string", UploadProgress, nullptr, NoCacheHook);
  }
};

const ClientStatusInspectors clientStatusInspectors;

}  // namespace
