// The client's administrators: the settings of section "Administrators" of the client settings
// store whose value is "allow" in any letter case, each named after the user it admits; and
// the "administrative rights" type, enabled on every computer.
#include <optional>
#include <string>

#include "data/unicode/icu_case_mapping.h"
#include "data/unicode/nfc_normalization.h"
#include "inspectors/agent/client_setting_inspectors.h"
#include "inspectors/agent/inspector_family.h"
#include "relevance/types/string_value_access.h"

namespace {

const UText kAdministratorsSection("Administrators");

bool IsAllowed(NamedSetting& setting) {
  const std::optional<std::string> value = SettingValueString(setting);
  if (!value) return false;
  static const AutoUString<UTF8> allow = NormalizeUTF8(UText("allow"));
  return UTextEquals(UTF8ToLower(UText(*value)).AsUText(), allow.AsUText());
}

int Administrator(void* result, void* name, void*, void*, void*) {
  std::optional<NamedSetting> setting = LookupClientSetting(kAdministratorsSection, StringValueBytes(name));
  if (!setting || !IsAllowed(*setting)) return 0;
  new (result) NamedSetting(*setting);
  return 1;
}

struct AdministratorsState {
  SettingEnumeration settings;
};

void OpenAdministratorsSection(AdministratorsState& state, void*, void*) {
  BeginClientSettingEnumeration(state.settings, kAdministratorsSection);
}

int NextAllowedAdministrator(void* result, AdministratorsState& state, void*, void*) {
  for (;;) {
    NamedSetting setting = state.settings.NextLive();
    if (IsAllowed(setting)) {
      new (result) NamedSetting(std::move(setting));
      return 1;
    }
  }
}

int AdministrativeRights(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 0;
  return 1;
}

int Enabled(void* result, void*, void*, void*, void*) {
  *static_cast<unsigned char*>(result) = 1;
  return 1;
}

struct AdministratorInspectors {
  StaticRegistrations<1, 4> r;
  AdministratorInspectors() {
    const char* rights = "administrative rights";
    r.Type(rights, 1, nullptr, nullptr);
    r.Property("administrator", "administrators", "string", "client", "setting", Administrator, nullptr, NoCacheHook);
    PluralSteps<AdministratorsState, OpenAdministratorsSection, nullptr, NextAllowedAdministrator>::Register(
        r, "administrator", "administrators", "", "client", "setting", PassThroughCacheHook);
    r.Property(rights, "administrative rightss", "", "client", rights, AdministrativeRights, nullptr, NoCacheHook);
    r.Property("enabled", "enableds", "", rights, "boolean", Enabled, nullptr, NoCacheHook);
  }
};

const AdministratorInspectors administratorInspectors;

}  // namespace
