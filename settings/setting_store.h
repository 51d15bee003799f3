// Registry-style stores: a root key path under which the settings of sections live
// ("<root>\<section>\<setting>"), the iterator over them, and the store operations: dated
// writes and deletions (secret settings go to the protected file), undated writes, and the
// deletions and date clearing over many settings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/text_range.h"
#include "settings/registry_setting.h"
#include "settings/settings_file.h"

// The settings of a store, a section or a single setting. A new iterator stands on its
// first setting, or at its end.
class UnixSettingIterator {
 public:
  // Every setting two levels below the root.
  explicit UnixSettingIterator(UText basePath);
  // The settings directly below root\subpath.
  UnixSettingIterator(UText basePath, UText subpath);
  // One setting, without a walk; at its end when the setting does not exist.
  UnixSettingIterator(UText basePath, UText subpath, UText name);

  void Next();
  bool AtEnd() const { return end_; }
  UnixSetting& Current() { return current_; }
  std::int32_t CurrentFromAgentFile() { return current_.FromAgentFile(); }

 private:
  IniDictionaryCursor cursor_;
  std::string basePath_;
  std::string subpath_;
  bool end_ = false;
  UnixSetting current_;
};

template <typename Iterator>
class SettingStore {
 public:
  virtual ~SettingStore() = default;
  virtual Iterator IterateSubsection(UText subpath) = 0;
  virtual Iterator FindSetting(UText subpath, UText name) = 0;
  virtual bool SetValue(UText subpath, UText name, UText text, std::int64_t time, bool* superseded = nullptr) = 0;
  virtual bool SetValueUndated(UText subpath, UText name, UText text) = 0;
  virtual bool SetEffectiveDate(UText subpath, UText name, std::int64_t time) = 0;
  virtual bool DeleteValue(UText subpath, UText name, std::int64_t time, bool* superseded = nullptr) = 0;
  virtual bool FlushSetting(UText subpath, UText name) = 0;
  virtual bool FlushSubsection(UText subpath) = 0;
  virtual bool Flush() = 0;
  virtual bool ClearEffectiveDates(UText subpath) = 0;
  virtual bool ClearAllEffectiveDates() = 0;
  virtual bool DeleteSetting(UText subpath, UText name) = 0;
  virtual bool DeleteSettingsWithPrefix(UText subpath, UText prefix) = 0;
  virtual bool DeleteSubsection(UText subpath) = 0;
  virtual bool DeleteAll() = 0;
  virtual Iterator IterateAll() = 0;
};

namespace UnixPlatform {

class UnixSettingStore : public SettingStore<UnixSettingIterator> {
 public:
  explicit UnixSettingStore(UText root) : root_(root.ToStdString()) {}

  UnixSettingIterator IterateSubsection(UText subpath) override;
  UnixSettingIterator FindSetting(UText subpath, UText name) override;
  bool SetValue(UText subpath, UText name, UText text, std::int64_t time, bool* superseded = nullptr) override;
  bool SetValueUndated(UText subpath, UText name, UText text) override;
  bool SetEffectiveDate(UText subpath, UText name, std::int64_t time) override;
  bool DeleteValue(UText subpath, UText name, std::int64_t time, bool* superseded = nullptr) override;
  // Every change is already in the file.
  bool FlushSetting(UText, UText) override { return true; }
  bool FlushSubsection(UText) override { return true; }
  bool Flush() override { return true; }
  bool ClearEffectiveDates(UText subpath) override;
  bool ClearAllEffectiveDates() override;
  bool DeleteSetting(UText subpath, UText name) override;
  bool DeleteSettingsWithPrefix(UText subpath, UText prefix) override;
  bool DeleteSubsection(UText subpath) override;
  bool DeleteAll() override;
  UnixSettingIterator IterateAll() override;

  const std::string& Root() const { return root_; }

 private:
  UnixSetting SettingAt(UText subpath, UText name) const;

  std::string root_;
};

}  // namespace UnixPlatform
