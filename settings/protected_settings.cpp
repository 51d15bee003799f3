// Reading, writing and converting the protected settings files.
#include "settings/protected_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <tuple>
#include <vector>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/describe_exception.h"
#include "platform/files/computer_files.h"
#include "platform/files/file_error.h"
#include "platform/files/file_paths.h"
#include "platform/files/stored_door.h"
#include "platform/system_paths.h"
#include "settings/sensitive_setting_names.h"
#include "settings/setting_text_protection.h"
#include "settings/settings_file.h"
#include "settings/settings_notices.h"
#include "text/charset/client_transcode.h"
#include "text/charset/text_encoding.h"

namespace {

bool IsAscii(UText text) {
  for (const char* p = text.begin; p < text.end; ++p)
    if (static_cast<unsigned char>(*p) > 0x7F) return false;
  return true;
}

// UTF-8 into the local text encoding; raises the conversion's failure.
std::string ToLocalEncoding(UText text) {
  if (IsAscii(text)) return text.ToStdString();
  TextEncoding encoding(LocalTextEncoding().CName(), InvalidCharacterAction::Stop);
  ByteString bytes;
  CharacterSetResult result = encoding.FromUTF8(text, bytes);
  if (!result.IsSuccess()) throw result;
  return bytes.AsUText().ToStdString();
}

std::string ValueEntry(UText name) { return ToLocalEncoding(name) + ":value"; }

bool Exists(const FileLocation& path) {
  struct stat status {};
  return ::stat(path.NativePath().c_str(), &status) == 0;
}

constexpr char kClientSection[] = "Software\\Vantor\\MastrelClient\\Settings\\Client\\";

// The secret settings the agent's readable file holds (their values kept in the protected file)
// whose values `dictionary` lacks: what a damaged protected file lost.
std::vector<std::string> LostSecretNames(const IniDictionary* dictionary) {
  std::vector<std::string> lost;
  for (const auto& [name, protectedName] : SensitiveSettingNames::Instance().Rows()) {
    if (!SettingsFile::HasOwnValue(UText(kClientSection + name), UText("value"))) continue;
    const std::string entry = protectedName + ":value";
    if (!dictionary || !IniDictionary::GetString(dictionary, entry.c_str())) lost.push_back(name);
  }
  return lost;
}

// What the agent's protected file held and no longer does is told once for each file found so.
void TellDamage(const FileLocation& path, const IniDictionary* dictionary, const struct stat& status) {
  if (!dictionary || dictionary->ignoredLines == 0) return;
  static std::mutex mutex;
  static std::set<std::tuple<dev_t, ino_t, std::int64_t, off_t>> told;
  {
    std::lock_guard<std::mutex> guard(mutex);
    if (!told.insert({status.st_dev, status.st_ino, static_cast<std::int64_t>(status.st_mtime), status.st_size}).second)
      return;
  }
  const std::vector<std::string> lost = LostSecretNames(dictionary);
  std::string names;
  for (const std::string& name : lost) names += (names.empty() ? "" : ", ") + name;
  const std::string count = std::to_string(dictionary->ignoredLines);
  SettingsNotices::Say("The protected settings file " + path.DisplayText() + " is damaged (" + count +
                       (dictionary->ignoredLines == 1 ? " line holds" : " lines hold") + " no setting): " +
                       (lost.empty() ? std::string("whatever protected values they held are lost.")
                                     : "the protected values of " + names + " are lost."));
}

}  // namespace

IniDictionary* ProtectedSettingsFiles::LoadFile(const File& file) const {
  UnixPlatform::FileReadingPath path;
  // The agent's own file through its row (a private link followed, nothing else of the wrong
  // kind read); the other components' files are read only, without waiting.
  if (file.path == files_[0].path) {
    if (StoredDoor::OpenForReading(StoredRow::ProtectedSettings, file.path, path) != StoredFound::Opened) return nullptr;
  } else {
    try {
      ComputerFiles::OpenRegular(file.path, path);
    } catch (const FileIOError&) {
      return nullptr;
    }
  }
  IniDictionary* dictionary = IniDictionary::LoadFromDescriptor(path.descriptor);
  struct stat status {};
  if (file.path == files_[0].path && ::fstat(path.descriptor, &status) == 0) TellDamage(file.path, dictionary, status);
  return dictionary;
}

std::string DecodeStoredSettingValue(const char* stored) {
  if (!stored || !*stored) return std::string();
  if (IsAscii(UText(stored))) return stored;
  TextEncoding encoding(LocalTextEncoding().CName(), InvalidCharacterAction::Stop);
  UTF8String text;
  CharacterSetResult result = encoding.ToUTF8(UText(stored), text);
  if (!result.IsSuccess()) throw result;
  return text.AsUText().ToStdString();
}

ProtectedSettingsFiles::ProtectedSettingsFiles(std::string root) {
  const char* const paths[] = {"/var/opt/TVKClient/tvkclient.obf", "/var/opt/TVKServer/tvkserver.obf",
                               "/var/opt/TVKRelay/tvkrelay.obf", "/var/opt/TVKVistrelServer/tvkvistrel.obf",
                               "/var/opt/TVKPontrel/tvkrelay.obf"};
  for (std::size_t i = 0; i < files_.size(); ++i) files_[i].path = FileLocation(root + paths[i]);
}

ProtectedSettingsFiles& ProtectedSettingsFiles::Process() {
  static ProtectedSettingsFiles files(SystemPaths::Root());
  return files;
}

ProtectedSettingsFiles::File* ProtectedSettingsFiles::FileOfKind(int kind) {
  switch (kind) {
    case kServer: return &files_[1];
    case kVistrel: return &files_[3];
    case kAgent: return &files_[0];
    case kPontrel: return &files_[4];
    default: return nullptr;
  }
}

const FileLocation& ProtectedSettingsFiles::PathOfKind(int kind) const {
  return const_cast<ProtectedSettingsFiles*>(this)->FileOfKind(kind)->path;
}

std::string ProtectedSettingsFiles::LoadSettingValue(File& file, UText name, bool release) {
  if (name.IsEmpty() || !Exists(file.path)) return std::string();
  ReentrantMutexGuard guard(mutex_);
  if (!file.cache) file.cache.reset(LoadFile(file));
  std::string result;
  try {
    if (file.cache) result = DecodeStoredSettingValue(IniDictionary::GetString(file.cache.get(), ValueEntry(name).c_str()));
  } catch (const ICUResult&) {
    result.clear();
  }
  if (release) file.cache.reset();
  return result;
}

std::string ProtectedSettingsFiles::GetSetting(UText name, bool fresh) {
  for (int index : {0, 1, 2, 3}) {
    File& file = files_[index];
    std::string value;
    if (fresh) {
      File once{file.path, nullptr};
      value = LoadSettingValue(once, name, true);
    } else {
      value = LoadSettingValue(file, name, false);
    }
    if (!value.empty()) return value;
  }
  return std::string();
}

bool ProtectedSettingsFiles::HasSetting(UText name) {
  File once{files_[0].path, nullptr};
  return !LoadSettingValue(once, name, true).empty();
}

bool ProtectedSettingsFiles::FileExists(int kind) {
  if (kind != kServer && kind != kVistrel && kind != kAgent) return false;
  return Exists(FileOfKind(kind)->path);
}

bool ProtectedSettingsFiles::WriteSettingValue(int kind, UText name, UText value) {
  File* file = FileOfKind(kind);
  if (!file || name.IsEmpty()) return false;
  ReentrantMutexGuard guard(mutex_);
  // The rewrite keeps the mode of the file it replaces: a file missing, even one removed
  // while its values were cached, is first made private.
  if (!Exists(file->path)) {
    const int descriptor = StoredDoor::OpenDescriptor(file->path, O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (descriptor >= 0) ::close(descriptor);
  }
  if (!file->cache) {
    file->cache.reset(LoadFile(*file));
    if (!file->cache) return false;
  }
  std::string section, localValue;
  try {
    section = ToLocalEncoding(name);
    localValue = ToLocalEncoding(value);
  } catch (const ICUResult&) {
    return false;
  }
  // A value the file could not hold whole is refused; the writer would leave it out.
  if (!IniDictionary::EntryFits(section + ":value", localValue.c_str())) return false;
  IniDictionary::Set(file->cache.get(), section.c_str(), nullptr);
  IniDictionary::Set(file->cache.get(), (section + ":value").c_str(), localValue.c_str());
  // The agent's own file through its row: a link it follows along a safe way is written where it
  // ends, in that folder.
  const StoredPlace place = file == &files_[0] ? StoredDoor::Reach(StoredRow::ProtectedSettings, file->path)
                                               : StoredDoor::Reach(file->path);
  const bool written = SaveDictionaryReplacing(file->cache.get(), place, 0);
  // The cache never holds what the file does not: it is read again at the next use.
  if (!written) file->cache.reset();
  return written;
}

void ProtectedSettingsFiles::ConvertAllValues(int kind, const std::function<std::string(const std::string&)>& conversion) {
  File* file = FileOfKind(kind);
  if (!file || !Exists(file->path)) return;
  IniDictionaryPtr own(LoadFile(*file));
  if (!own) return;
  for (int i = 0; i < own->count; ++i) {
    if (!own->hasValue[i]) continue;
    std::string value, name;
    try {
      value = DecodeStoredSettingValue(own->values[i].c_str());
      name = DecodeStoredSettingValue(own->names[i].c_str());
    } catch (const ICUResult&) {
      continue;  // not text in the local encoding: left as it is
    }
    const std::size_t suffix = name.rfind(":value");
    if (suffix != std::string::npos) name.erase(suffix);
    std::string converted;
    try {
      converted = conversion(value);
    } catch (const std::exception&) {
      // One value the conversion cannot take stays as it is stored; the others are converted.
      SettingsNotices::Say("The protected setting " + name + " of " + file->path.DisplayText() +
                           " is left as it is stored: converting it failed (" + DescribeCurrentException() + ").");
      continue;
    }
    if (converted.empty()) continue;
    WriteSettingValue(kind, UText(name), UText(converted));
  }
}

std::vector<std::string> SettingsStore::SecretValues() {
  std::vector<std::string> values;
  for (const auto& [name, protectedName] : SensitiveSettingNames::Instance().Rows()) {
    const std::string stored = GetSetting(UText(protectedName), false);
    if (stored.empty()) continue;
    // A value the protection cannot decode is one no line of the agent can show either.
    try {
      std::string plain = DecodeProtectedSettingValue(UText(stored));
      if (!plain.empty()) values.push_back(std::move(plain));
    } catch (const DebuggableException&) {
    }
  }
  return values;
}
