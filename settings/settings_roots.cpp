// The static roots of the settings tree. Each section asks for its store first, so the store
// is built before it and outlives it.
#include "settings/settings_roots.h"

UnixPlatform::UnixSettingStore& ClientSettingsStore() {
  static UnixPlatform::UnixSettingStore store(UText("Software\\Vantor\\MastrelClient\\Settings"));
  return store;
}

UnixPlatform::UnixSettingStore& SiteSettingsStore() {
  static UnixPlatform::UnixSettingStore store(UText("Software\\Vantor\\MastrelClient\\Settings\\Sites"));
  return store;
}

#define TVK_CLIENT_SECTION(accessor, subpath)                      \
  ClientSubsection& accessor() {                                   \
    auto& store = ClientSettingsStore();                           \
    static ClientSubsection section(store, UText(subpath));        \
    return section;                                                \
  }

TVK_CLIENT_SECTION(ClientSettingsSection, "Client")
TVK_CLIENT_SECTION(CustomSitesSection, "CustomSites")
TVK_CLIENT_SECTION(AdministratorsSection, "Administrators")
TVK_CLIENT_SECTION(AgentInterfacesSection, "AgentInterfaces")
TVK_CLIENT_SECTION(UserOrMachineSection, "UserOrMachine")

bool ClientSettingBool(UText name, bool fallback) { return GetSettingBool(ClientSettingsSection(), name, fallback); }

std::string ClientSettingString(UText name, UText fallback) {
  return GetSettingString(ClientSettingsSection(), name, fallback);
}

#define TVK_PLAIN_STORE(accessor, root, key)                                          \
  UnixPlatform::UnixTVKSubsectionStore& accessor() {                                  \
    static UnixPlatform::UnixTVKSubsectionStore store(UText(root key));               \
    return store;                                                                     \
  }

UnixPlatform::UnixTVKSubsectionStore& GlobalOptionsSection() {
  static UnixPlatform::UnixTVKSubsectionStore store{UText(kGlobalOptionsKeyPath)};
  return store;
}

TVK_PLAIN_STORE(ClientRegisterSettingsStore, "Software\\Vantor\\MastrelClient\\", "ClientRegister")
TVK_PLAIN_STORE(LorvaneSettingsStore, "Software\\Vantor\\Mastrel Server\\", "Lorvane")
TVK_PLAIN_STORE(GatherServiceSettingsStore, "Software\\Vantor\\Mastrel Server\\", "GatherService")

std::string CachedClientSetting::Text(bool& exists) {
  if (SettingsChangedSince(generation_)) text_ = ClientSettingsSection().GetText(UText(name_), exists_);
  exists = exists_;
  return text_;
}
