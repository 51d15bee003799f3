// The stores and sections of the agent's settings tree, each built on first use.
#pragma once

#include <string>

#include "settings/subsection_store.h"

using ClientSubsection = TVKSubsectionSettings<SettingStore<UnixSettingIterator>>;

// "Software\Vantor\MastrelClient\Settings" and its "Sites" key.
UnixPlatform::UnixSettingStore& ClientSettingsStore();
UnixPlatform::UnixSettingStore& SiteSettingsStore();
// Dated sections of the client settings store.
ClientSubsection& ClientSettingsSection();
ClientSubsection& CustomSitesSection();
ClientSubsection& AdministratorsSection();
ClientSubsection& AgentInterfacesSection();
ClientSubsection& UserOrMachineSection();
// A setting of the client section, or `fallback` when it is absent.
bool ClientSettingBool(UText name, bool fallback);
std::string ClientSettingString(UText name, UText fallback);
// Plain stores of one key path each.
UnixPlatform::UnixTVKSubsectionStore& GlobalOptionsSection();
UnixPlatform::UnixTVKSubsectionStore& ClientRegisterSettingsStore();
UnixPlatform::UnixTVKSubsectionStore& LorvaneSettingsStore();
UnixPlatform::UnixTVKSubsectionStore& GatherServiceSettingsStore();
