// Until the settings-file layer joins the tree no settings file is read, so every setting
// takes its default; the folder defaults are the agent's, under the root in use.
#include "tools/evalq/tool_settings.h"

#include "platform/system_paths.h"

const FileLocation& GetStoragePathSetting() {
  static const FileLocation location(SystemPaths::Map("/var/opt/TVKClient"));
  return location;
}

const FileLocation& GetLibPathSetting() {
  static const FileLocation location(SystemPaths::Map("/opt/TVKClient/TVKLib"));
  return location;
}

namespace ToolSettings {

void EnsureLoaded() {}

bool ClientSettingBool(UText, bool fallback) { return fallback; }

std::string ClientSettingString(UText, UText fallback) { return fallback.ToStdString(); }

}  // namespace ToolSettings
