// The query tool reads the agent's settings files through the settings layer in its read-only
// role; the folder defaults are the agent's, under the root in use, and are not written back.
#include "tools/evalq/tool_settings.h"

#include "platform/system_paths.h"
#include "settings/settings_file.h"
#include "settings/settings_roots.h"

namespace {

FileLocation SettingOrDefault(UText name, const char* builtInDefault) {
  bool exists = false;
  std::string text = GlobalOptionsSection().GetText(name, exists);
  return exists ? FileLocation(text) : FileLocation(SystemPaths::Map(builtInDefault));
}

}  // namespace

const FileLocation& GetStoragePathSetting() {
  static const FileLocation location = SettingOrDefault("StoragePath", "/var/opt/TVKClient");
  return location;
}

const FileLocation& GetLibPathSetting() {
  static const FileLocation location = SettingOrDefault("LibPath", "/opt/TVKClient/TVKLib");
  return location;
}

namespace ToolSettings {

void EnsureLoaded() {
  static const bool loaded = [] {
    SettingsFile::SetRole(SettingsFileRole::QueryTool);
    return true;
  }();
  (void)loaded;
}

}  // namespace ToolSettings
