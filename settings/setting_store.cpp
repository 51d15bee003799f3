// The iterator over the settings of a store and the store operations.
#include "settings/setting_store.h"

#include <vector>

#include "settings/protected_settings.h"
#include "settings/sensitive_setting_names.h"
#include "settings/setting_text_protection.h"

UnixSettingIterator::UnixSettingIterator(UText basePath) : basePath_(basePath.ToStdString()) { Next(); }

UnixSettingIterator::UnixSettingIterator(UText basePath, UText subpath)
    : basePath_(basePath.ToStdString()), subpath_(subpath.ToStdString()) {
  Next();
}

UnixSettingIterator::UnixSettingIterator(UText basePath, UText subpath, UText name)
    : basePath_(basePath.ToStdString()),
      subpath_(subpath.ToStdString()),
      current_(0, UText(basePath_ + "\\" + subpath_), name) {
  end_ = !current_.Exists();
}

void UnixSettingIterator::Next() {
  const std::string prefix = subpath_.empty() ? basePath_ : basePath_ + "\\" + subpath_;
  std::string keyPath;
  while (SettingsFile::NextKeyPath(cursor_, keyPath)) {
    if (keyPath.size() <= prefix.size() + 1 || keyPath.compare(0, prefix.size(), prefix) != 0 ||
        keyPath[prefix.size()] != '\\')
      continue;
    const std::string rest = keyPath.substr(prefix.size() + 1);
    const std::size_t separator = rest.find('\\');
    if (!subpath_.empty()) {
      if (separator != std::string::npos) continue;
      current_ = UnixSetting(0, UText(prefix), UText(rest));
    } else {
      if (separator == std::string::npos || rest.find('\\', separator + 1) != std::string::npos) continue;
      current_ = UnixSetting(0, UText(prefix + "\\" + rest.substr(0, separator)), UText(rest).View().substr(separator + 1));
    }
    current_.ClearFromAgentFile();
    return;
  }
  end_ = true;
}

namespace UnixPlatform {

UnixSetting UnixSettingStore::SettingAt(UText subpath, UText name) const {
  return UnixSetting(0, UText(root_ + "\\" + subpath.ToStdString()), name);
}

UnixSettingIterator UnixSettingStore::IterateSubsection(UText subpath) { return UnixSettingIterator(UText(root_), subpath); }
UnixSettingIterator UnixSettingStore::IterateAll() { return UnixSettingIterator(UText(root_)); }
UnixSettingIterator UnixSettingStore::FindSetting(UText subpath, UText name) {
  return UnixSettingIterator(UText(root_), subpath, name);
}

bool UnixSettingStore::SetValue(UText subpath, UText name, UText text, std::int64_t time, bool* superseded) {
  UnixSetting setting = SettingAt(subpath, name);
  const SensitiveSettingNames& sensitive = SensitiveSettingNames::Instance();
  if (!sensitive.Contains(name)) return setting.SetDated(text, time, superseded);
  if (superseded) *superseded = false;
  // A reader of the settings (the query tool) changes no file, the protected one included.
  if (SettingsFile::Chain().Role() == SettingsFileRole::QueryTool) return false;
  // A secret is never stored in clear: without a protection it is not stored at all, and a
  // failed write of the protected file fails the whole change.
  const SettingTextProtection* protection = SettingTextProtection::Installed();
  if (!protection) return false;
  const std::string protectedText = protection->Protect(text);
  if (!SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, sensitive.ProtectedValueName(name), UText(protectedText)))
    return false;
  return setting.SetDated(UText(), time, superseded);
}

bool UnixSettingStore::DeleteValue(UText subpath, UText name, std::int64_t time, bool* superseded) {
  UnixSetting setting = SettingAt(subpath, name);
  const SensitiveSettingNames& sensitive = SensitiveSettingNames::Instance();
  if (sensitive.Contains(name)) {
    if (SettingsFile::Chain().Role() == SettingsFileRole::QueryTool) return false;
    const SettingTextProtection* protection = SettingTextProtection::Installed();
    const std::string protectedText = protection ? protection->Protect(UText()) : std::string();
    if (!SettingsStore::WriteSettingValue(ProtectedSettingsFiles::kAgent, sensitive.ProtectedValueName(name), UText(protectedText)))
      return false;
  }
  return setting.DeleteDated(time, superseded);
}

bool UnixSettingStore::SetValueUndated(UText subpath, UText name, UText text) {
  return SettingAt(subpath, name).WriteValue(text);
}

bool UnixSettingStore::SetEffectiveDate(UText subpath, UText name, std::int64_t time) {
  return SettingAt(subpath, name).WriteEffectiveDate(time);
}

// The changes over many settings are made in memory and saved once: a save per setting would
// write the whole file again for each. The result tells whether the save took them.
bool UnixSettingStore::ClearEffectiveDates(UText subpath) {
  SettingsUpdate update;
  std::vector<UnixSetting> listed;
  for (UnixSettingIterator it = IterateSubsection(subpath); !it.AtEnd(); it.Next()) listed.push_back(it.Current());
  bool all = true;
  for (UnixSetting& setting : listed) all = setting.DeleteEffectiveDateInUpdate() && all;
  return update.Commit() && all;
}

bool UnixSettingStore::ClearAllEffectiveDates() {
  SettingsUpdate update;
  bool all = true;
  for (UnixSettingIterator it = IterateAll(); !it.AtEnd(); it.Next()) all = it.Current().DeleteEffectiveDateInUpdate() && all;
  return update.Commit() && all;
}

bool UnixSettingStore::DeleteSetting(UText subpath, UText name) {
  UnixSettingIterator it = FindSetting(subpath, name);
  if (it.AtEnd()) return true;
  return it.Current().Delete();
}

bool UnixSettingStore::DeleteSettingsWithPrefix(UText subpath, UText prefix) {
  SettingsUpdate update;
  std::vector<UnixSetting> listed;
  for (UnixSettingIterator it = IterateSubsection(subpath); !it.AtEnd(); it.Next())
    if (UTextStartsWith(UText(it.Current().Name()), prefix)) listed.push_back(it.Current());
  bool all = true;
  for (UnixSetting& setting : listed) all = setting.DeleteInUpdate() && all;
  return update.Commit() && all;
}

bool UnixSettingStore::DeleteSubsection(UText subpath) { return DeleteSettingsWithPrefix(subpath, UText()); }

bool UnixSettingStore::DeleteAll() {
  SettingsUpdate update;
  std::vector<UnixSetting> listed;
  for (UnixSettingIterator it = IterateAll(); !it.AtEnd(); it.Next()) listed.push_back(it.Current());
  bool all = true;
  for (UnixSetting& setting : listed) all = setting.DeleteInUpdate() && all;
  return update.Commit() && all;
}

}  // namespace UnixPlatform
