// The installed text protection.
#include "settings/setting_text_protection.h"

#include <atomic>

namespace {
std::atomic<const SettingTextProtection*> installed{nullptr};
}  // namespace

void SettingTextProtection::Install(const SettingTextProtection* protection) { installed.store(protection); }
const SettingTextProtection* SettingTextProtection::Installed() { return installed.load(); }

std::string DecodeProtectedSettingValue(UText stored) {
  const SettingTextProtection* protection = installed.load();
  return protection ? protection->Decode(stored) : stored.ToStdString();
}
