// The stores and sections of the agent's settings tree, each built on first use.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings_file.h"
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
// True when the settings store may have changed since `seen` was taken (a write, a load, a
// reload of changed files), and then `seen` is brought up to date; always true in the query
// tool, which looks at the files for changes at each read. Taken before the read it guards, so
// that a change during the read makes the next look read again.
inline bool SettingsChangedSince(std::uint64_t& seen) {
  SettingsFileChain& chain = SettingsFile::Chain();
  const std::uint64_t generation = chain.Generation();
  if (chain.Role() == SettingsFileRole::Agent && generation == seen) return false;
  seen = generation;
  return true;
}

// A setting of the client section as the last read found it, read again only once the store
// has changed since, for the loops that look at a few settings on every pass. One thread uses
// an object.
class CachedClientSetting {
 public:
  explicit CachedClientSetting(const char* name) : name_(name) {}
  // The text (empty when absent), with `exists` as ClientSettingsSection().GetText gives it.
  std::string Text(bool& exists);

 private:
  const char* name_;
  std::uint64_t generation_ = 0;  // 0: never read
  bool exists_ = false;
  std::string text_;
};

// A value worked out from settings, worked out again only once the store has changed since.
// One thread uses an object.
template <typename T>
class SettingsDerivedValue {
 public:
  explicit SettingsDerivedValue(T (*read)()) : read_(read) {}
  const T& Get() {
    if (SettingsChangedSince(generation_)) value_ = read_();
    return value_;
  }

 private:
  T (*read_)();
  std::uint64_t generation_ = 0;
  T value_{};
};

// The key path of the agent's own facts about itself (its computer id, its counters).
inline constexpr char kGlobalOptionsKeyPath[] = "Software\\Vantor\\MastrelClient\\GlobalOptions";

// Plain stores of one key path each.
UnixPlatform::UnixTVKSubsectionStore& GlobalOptionsSection();
UnixPlatform::UnixTVKSubsectionStore& ClientRegisterSettingsStore();
UnixPlatform::UnixTVKSubsectionStore& LorvaneSettingsStore();
UnixPlatform::UnixTVKSubsectionStore& GatherServiceSettingsStore();
