// The evaluation-context facet through which inspectors reach the settings stores: the
// client settings store and the site settings store. The default answers are the process's
// own stores over the settings file chain, which is what the query tools and the agent use.
#pragma once

#include "settings/setting_store.h"

class InspectorSettingsContext {
 public:
  virtual ~InspectorSettingsContext() = default;
  virtual SettingStore<UnixSettingIterator>& ClientSettings();
  virtual SettingStore<UnixSettingIterator>& SiteSettings();
};
