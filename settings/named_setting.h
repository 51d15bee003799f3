// NamedSetting: the value of the relevance type "setting", one setting of a store taken from
// an iterator's current setting, or none (its end flag) when the iterator had passed the last.
#pragma once

#include "settings/registry_setting.h"
#include "settings/setting_store.h"

class NamedSetting {
 public:
  NamedSetting() = default;
  explicit NamedSetting(UnixSettingIterator& iterator) : setting_(iterator.Current()), end_(iterator.AtEnd()) {}

  UnixSetting& Setting() { return setting_; }
  const UnixSetting& Setting() const { return setting_; }
  bool AtEnd() const { return end_; }

 private:
  UnixSetting setting_;
  bool end_ = true;
};
