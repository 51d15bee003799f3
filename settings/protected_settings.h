// The protected settings files ("<component>.obf"): secret setting values, kept per component
// in INI files of one section per setting with the single key "value", never readable by
// others. The values are protected texts; this store files them and knows nothing of the
// protection itself.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "platform/files/file_location.h"
#include "platform/text_range.h"
#include "platform/threads/reentrant_mutex.h"
#include "settings/ini_dictionary.h"

class ProtectedSettingsFiles {
 public:
  // Write kinds: 0 the server's file, 1 Vistrel's, 2 the agent's, 3 Pontrel's.
  static constexpr int kServer = 0, kVistrel = 1, kAgent = 2, kPontrel = 3;

  explicit ProtectedSettingsFiles(std::string root);
  ProtectedSettingsFiles(const ProtectedSettingsFiles&) = delete;
  ProtectedSettingsFiles& operator=(const ProtectedSettingsFiles&) = delete;

  // The process's files, under the root in use at their first use.
  static ProtectedSettingsFiles& Process();

  // The first non-empty value in the agent's, the server's, the relay's and Vistrel's files;
  // `fresh` reads every file anew instead of through the caches.
  std::string GetSetting(UText name, bool fresh);
  bool HasSetting(UText name);
  bool FileExists(int kind);
  // Stores the value and rewrites the file; false when it could not be written.
  bool WriteSettingValue(int kind, UText name, UText value);
  void ConvertAllValues(int kind, const std::function<std::string(const std::string&)>& conversion);

  const FileLocation& PathOfKind(int kind) const;

 private:
  struct File {
    FileLocation path;
    IniDictionaryPtr cache;
  };
  std::string LoadSettingValue(File& file, UText name, bool release);
  // One of the files read anew (null when it is missing or of the wrong kind); a damaged agent's
  // file is told, naming the secrets it lost.
  IniDictionary* LoadFile(const File& file) const;
  File* FileOfKind(int kind);

  // Agent, server, relay, Vistrel, Pontrel.
  std::array<File, 5> files_;
  ReentrantMutex mutex_;
};

// A stored value as UTF-8: its bytes are in the local text encoding. The file's own
// percent-encoding is already undone by the INI reader and is not undone a second time.
std::string DecodeStoredSettingValue(const char* stored);

namespace SettingsStore {
inline std::string GetSetting(UText name, bool fresh) { return ProtectedSettingsFiles::Process().GetSetting(name, fresh); }
inline bool HasSetting(UText name) { return ProtectedSettingsFiles::Process().HasSetting(name); }
inline bool FileExists(int kind) { return ProtectedSettingsFiles::Process().FileExists(kind); }
inline bool WriteSettingValue(int kind, UText name, UText value) {
  return ProtectedSettingsFiles::Process().WriteSettingValue(kind, name, value);
}
inline void ConvertAllValues(int kind, const std::function<std::string(const std::string&)>& conversion) {
  ProtectedSettingsFiles::Process().ConvertAllValues(kind, conversion);
}
// The plain values the protected files hold for the secret settings, through the installed
// protection, none empty: texts no line the agent logs may show.
std::vector<std::string> SecretValues();
}  // namespace SettingsStore
