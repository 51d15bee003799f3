// The default stores of the settings facet.
#include "settings/inspector_settings_context.h"

#include "settings/settings_roots.h"

SettingStore<UnixSettingIterator>& InspectorSettingsContext::ClientSettings() { return ClientSettingsStore(); }

SettingStore<UnixSettingIterator>& InspectorSettingsContext::SiteSettings() { return SiteSettingsStore(); }
