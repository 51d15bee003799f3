// NamedSetting: the value of the relevance type "setting", one setting of a store taken from
// an iterator's current setting, or none (its end flag) when the iterator had passed the last.
#pragma once

#include "relevance/engine/no_such_object.h"
#include "settings/registry_setting.h"
#include "settings/setting_store.h"

class NamedSetting {
 public:
  NamedSetting() = default;
  explicit NamedSetting(UnixSettingIterator& iterator) : setting_(iterator.Current()), end_(iterator.AtEnd()) {}

  UnixSetting& Setting() { return setting_; }
  const UnixSetting& Setting() const { return setting_; }
  bool AtEnd() const { return end_; }

  // A copy of a record that refers to a setting; raises NoSuchObject for one at its end.
  static NamedSetting CopyExisting(const NamedSetting& source);

 private:
  UnixSetting setting_;
  bool end_ = true;
};

inline NamedSetting NamedSetting::CopyExisting(const NamedSetting& source) {
  if (source.end_) throw NoSuchObject();
  return source;
}
