// Configuration strings over the settings file chain, and the component path lookups.
#include "settings/configuration_strings.h"

#include "data/numerals/numerals.h"
#include "settings/settings_file.h"
#include "settings/subsection_store.h"
#include "text/format/format_message.h"

namespace {

const UText kRegistryRoot("Software\\Vantor\\");
const UText kClientSettingPrefix("Software\\Vantor\\MastrelClient\\Settings\\Client\\_");
const UText kMessageRoot("Software\\Vantor");

struct Key {
  std::string path, value;
  bool valid = false;
};

Key KeyOf(std::uint32_t kind, UText application, UText module, UText variable) {
  Key key;
  key.valid = MakeConfigurationKey(kind, application, module, variable, key.path, key.value);
  return key;
}

// A required setting of kind 1: its text, or MissingRegistrySetting naming it.
FileLocation Required(UText application, UText module, UText variable, UText settingPart) {
  ConfigurationString setting(1, application, module, variable, UText());
  if (!setting.Value().empty()) return FileLocation(setting.Value());
  throw MissingRegistrySetting(
      FormatText(UText("Missing configuration setting {base}{setting}"), kMessageRoot, settingPart).AsUText());
}

}  // namespace

bool MakeConfigurationKey(std::uint32_t kind, UText application, UText module, UText variable, std::string& keyPath,
                          std::string& valueName) {
  if (kind <= 1) {
    keyPath = kRegistryRoot.ToStdString() + application.ToStdString();
    if (!module.IsEmpty()) keyPath += "\\" + module.ToStdString();
    valueName = variable.ToStdString();
    return true;
  }
  if (kind <= 3) {
    keyPath = kClientSettingPrefix.ToStdString();
    if (kind == 3) keyPath += '_';
    keyPath += FormatText(UText("{app}_{mod}_{var}"), application, module, variable).AsUText().ToStdString();
    valueName = "value";
    return true;
  }
  return false;
}

bool WriteConfigurationText(std::uint32_t kind, UText application, UText module, UText variable, UText text) {
  const Key key = KeyOf(kind, application, module, variable);
  return key.valid && SettingsFile::SetValue(UText(key.path), UText(key.value), text);
}

bool WriteConfigurationLocation(std::uint32_t kind, UText application, UText module, UText variable,
                                const FileLocation& location) {
  return WriteConfigurationText(kind, application, module, variable, UText(LocationSettingText(location)));
}

bool WriteConfigurationUInt32(std::uint32_t kind, UText application, UText module, UText variable, std::uint32_t value) {
  const Key key = KeyOf(kind, application, module, variable);
  if (!key.valid) return false;
  if (kind <= 1) return SettingsFile::SetUInt32(UText(key.path), UText(key.value), value);
  return SettingsFile::SetValue(UText(key.path), UText(key.value), FormatDecimal32(value, 1));
}

bool WriteConfigurationUInt64(std::uint32_t kind, UText application, UText module, UText variable, std::uint64_t value) {
  const Key key = KeyOf(kind, application, module, variable);
  if (!key.valid) return false;
  if (kind <= 1) return SettingsFile::SetInt64Value(UText(key.path), UText(key.value), static_cast<std::int64_t>(value));
  return SettingsFile::SetValue(UText(key.path), UText(key.value), FormatDecimal64(value, 1));
}

void ReadConfigurationText(std::uint32_t kind, UText application, UText module, UText variable, std::string& text) {
  const Key key = KeyOf(kind, application, module, variable);
  std::string found;
  if (key.valid && SettingsFile::GetValue(UText(key.path), UText(key.value), found)) text = found;
}

void ReadConfigurationLocation(std::uint32_t kind, UText application, UText module, UText variable,
                               FileLocation& location) {
  std::string text;
  ReadConfigurationText(kind, application, module, variable, text);
  location = FileLocation(text);
}

void ReadConfigurationUInt32(std::uint32_t kind, UText application, UText module, UText variable, std::uint32_t& value) {
  const Key key = KeyOf(kind, application, module, variable);
  if (!key.valid) return;
  if (kind <= 1) {
    std::uint32_t number = 0;
    if (SettingsFile::GetUInt32(UText(key.path), UText(key.value), number)) value = number;
    return;
  }
  std::string text;
  ReadConfigurationText(kind, application, module, variable, text);
  std::uint32_t number = 0;
  if (!text.empty() && ParseDecimal32Strict(UText(text), number) == NumeralResult::Success) value = number;
}

void ReadConfigurationUInt64(std::uint32_t kind, UText application, UText module, UText variable, std::uint64_t& value) {
  const Key key = KeyOf(kind, application, module, variable);
  if (!key.valid) return;
  if (kind <= 1) {
    std::uint64_t number = 0;
    if (SettingsFile::GetUInt64(UText(key.path), UText(key.value), number)) value = number;
    return;
  }
  std::string text;
  ReadConfigurationText(kind, application, module, variable, text);
  std::uint64_t number = 0;
  if (!text.empty() && ParseDecimal64(UText(text), number) == NumeralResult::Success) value = number;
}

bool HasOwnConfigurationValue(std::uint32_t kind, UText application, UText module, UText variable) {
  const Key key = KeyOf(kind, application, module, variable);
  return key.valid && SettingsFile::HasOwnValue(UText(key.path), UText(key.value));
}

bool GetOwnConfigurationValue(std::uint32_t kind, UText application, UText module, UText variable, std::string& text) {
  const Key key = KeyOf(kind, application, module, variable);
  return key.valid && SettingsFile::GetOwnValue(UText(key.path), UText(key.value), text);
}

ConfigurationString::ConfigurationString(std::uint32_t kind, UText application, UText module, UText variable,
                                         UText fallback)
    : kind_(kind),
      application_(application.ToStdString()),
      module_(module.ToStdString()),
      variable_(variable.ToStdString()),
      value_(fallback.ToStdString()) {
  Read();
}

void ConfigurationString::Read() {
  ReadConfigurationText(kind_, UText(application_), UText(module_), UText(variable_), value_);
}

ConfigurationString& ConfigurationString::Set(UText text) {
  if (!WriteConfigurationText(kind_, UText(application_), UText(module_), UText(variable_), text))
    throw ConfigurationStringWriteError();
  value_ = text.ToStdString();
  return *this;
}

FileLocation ServerFolder() {
  return Required("Mastrel Server", UText(), "MastrelServerFolder", "\\Mastrel Server\\MastrelServerFolder");
}
FileLocation ServerReferenceFolder() { return FileLocation(ServerFolder(), UText("Reference")); }
FileLocation ServerStoragePath() {
  return Required("Mastrel Server", "GlobalOptions", "StoragePath", "\\Mastrel Server\\GlobalOptions\\StoragePath");
}
FileLocation ServerClientCertsFolder() { return FileLocation(ServerStoragePath(), UText("OriginalClientCerts")); }
FileLocation ServerClientKeyFile() { return FileLocation(ServerClientCertsFolder(), UText("__ClientKey.pvk")); }
FileLocation ServerClientCertificateFile() {
  return FileLocation(ServerClientCertsFolder(), UText("__ClientCertificate.crt"));
}
FileLocation ServerClientCACertificateFile() {
  return FileLocation(ServerClientCertsFolder(), UText("__ClientCACertificate.crt"));
}
FileLocation MirrorServerFolder() {
  ConfigurationString setting(1, "Mastrel Server", "GlobalOptions", "MirrorServerDirectory", UText());
  if (!setting.Value().empty()) return FileLocation(setting.Value());
  return FileLocation(ServerStoragePath(), UText("Mirror Server"));
}
FileLocation TrustedDownloadCertsFolder() {
  ConfigurationString setting(1, "Mastrel Server", "GlobalOptions", "TrustedDownloadCertsDirectory", UText());
  if (!setting.Value().empty()) return FileLocation(setting.Value());
  return FileLocation(ServerStoragePath(), UText("TrustedDownloadCerts"));
}
FileLocation ClientStoragePath() {
  return Required("MastrelClient", "GlobalOptions", "StoragePath", "\\MastrelClient\\GlobalOptions\\StoragePath");
}
FileLocation ClientKeyStorageFolder() { return FileLocation(ClientStoragePath(), UText("KeyStorage")); }
FileLocation ClientKeyStorageFile(UText name) {
  try {
    return FileLocation(ClientKeyStorageFolder(), name);
  } catch (const MissingRegistrySetting&) {
    return FileLocation();
  }
}
FileLocation ClientFolder() {
  return Required("MastrelClient", UText(), "MastrelClientFolder", "\\MastrelClient\\MastrelClientFolder");
}
FileLocation ClientKeyStorageCertificateFile() { return ClientKeyStorageFile("__ClientCertificate.crt"); }
FileLocation ClientKeyStorageCACertificateFile() { return ClientKeyStorageFile("__ClientCACertificate.crt"); }
FileLocation ClientKeyStorageLegacyCertificateFile() { return ClientKeyStorageFile("__ClientCertLegacy.crt"); }
FileLocation ClientKeyStorageLegacyCACertificateFile() { return ClientKeyStorageFile("__ClientCACertLegacy.crt"); }
FileLocation ClientKeyStorageKeyFile() { return ClientKeyStorageFile("__ClientKey.pvk"); }
FileLocation ClientKeyStorageCustomRootCertificateFile() {
  return ClientKeyStorageFile("__ClientCustomRootCertificate.crt");
}
FileLocation ClientKeyStorageLegacyCustomRootCertificateFile() {
  return ClientKeyStorageFile("__ClientCustomRootCertificateLegacy.crt");
}
