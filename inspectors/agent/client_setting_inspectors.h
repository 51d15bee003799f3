// The client setting family: the relevance type "setting" over the client and site settings
// stores of the evaluation context's settings facet, and the lookups and enumerations that the
// other families of the agent (administrator rights, sites) read settings with.
#pragma once

#include <optional>

#include "platform/text_range.h"
#include "settings/named_setting.h"
#include "settings/setting_store.h"

// The setting `name` of `section` in `store`; none for an empty name, a setting the store
// does not find or a failure of the store.
std::optional<NamedSetting> LookupSettingInStore(SettingStore<UnixSettingIterator>& store, UText section, UText name);
// The same in the client settings store.
std::optional<NamedSetting> LookupClientSetting(UText section, UText name);

// An enumeration of the settings of one section that have a value, in store order.
class SettingEnumeration {
 public:
  // The current setting with a value, then advances past it; raises NoSuchObject at the end.
  NamedSetting NextLive();

 private:
  friend void BeginClientSettingEnumeration(SettingEnumeration& state, UText section);
  friend void BeginSettingEnumeration(SettingEnumeration& state, SettingStore<UnixSettingIterator>& store,
                                      UText section);
  std::optional<UnixSettingIterator> iterator_;
};

void BeginSettingEnumeration(SettingEnumeration& state, SettingStore<UnixSettingIterator>& store, UText section);
void BeginClientSettingEnumeration(SettingEnumeration& state, UText section);

// The "value" of a setting: none for a deleted one; for a secret the protected text only.
std::optional<std::string> SettingValueString(NamedSetting& setting);
// The protected text of a secret kept under `protectedName` when it is of the form that may
// be shown ("{aes,1}"); none for the legacy form or a missing one.
std::optional<std::string> ShownProtectedSettingText(UText protectedName);
