// Configuration strings: a setting named by a kind and three parts (application, module,
// variable). Kinds 0 and 1 name the value "variable" of the key "Software\Vantor\<app>[\<mod>]";
// kinds 2 and 3 name a "Client" setting "_<app>_<mod>_<var>" (kind 3 with a second leading
// '_'). Plain value reads and writes: no effective dates, no protected values. On top, the
// folders and files of the installed components found through their settings.
#pragma once

#include <cstdint>
#include <string>

#include "platform/exceptions/debuggable_exception.h"
#include "platform/exceptions/exception_pl.h"
#include "platform/files/file_location.h"
#include "platform/text_range.h"

struct ConfigurationStringWriteError : DebuggableException {};
struct MissingRegistrySetting : ExceptionPL {
  using ExceptionPL::ExceptionPL;
};

bool MakeConfigurationKey(std::uint32_t kind, UText application, UText module, UText variable, std::string& keyPath,
                          std::string& valueName);

bool WriteConfigurationText(std::uint32_t kind, UText application, UText module, UText variable, UText text);
bool WriteConfigurationLocation(std::uint32_t kind, UText application, UText module, UText variable,
                                const FileLocation& location);
// Kinds 0 and 1 through the file's number writers, kinds 2 and 3 as decimal text.
bool WriteConfigurationUInt32(std::uint32_t kind, UText application, UText module, UText variable, std::uint32_t value);
bool WriteConfigurationUInt64(std::uint32_t kind, UText application, UText module, UText variable, std::uint64_t value);
// The outputs change only when the setting is found (and, for numbers, parses).
void ReadConfigurationText(std::uint32_t kind, UText application, UText module, UText variable, std::string& text);
void ReadConfigurationLocation(std::uint32_t kind, UText application, UText module, UText variable,
                               FileLocation& location);
void ReadConfigurationUInt32(std::uint32_t kind, UText application, UText module, UText variable, std::uint32_t& value);
void ReadConfigurationUInt64(std::uint32_t kind, UText application, UText module, UText variable, std::uint64_t& value);
bool HasOwnConfigurationValue(std::uint32_t kind, UText application, UText module, UText variable);
bool GetOwnConfigurationValue(std::uint32_t kind, UText application, UText module, UText variable, std::string& text);

class ConfigurationString {
 public:
  ConfigurationString(std::uint32_t kind, UText application, UText module, UText variable, UText fallback);
  virtual ~ConfigurationString() = default;

  void Read();
  // ConfigurationStringWriteError when the write fails; the value is then unchanged.
  ConfigurationString& Set(UText text);
  const std::string& Value() const { return value_; }

 private:
  std::uint32_t kind_;
  std::string application_, module_, variable_;
  std::string value_;
};

// The installed components' folders and files; MissingRegistrySetting when a required
// setting is empty.
FileLocation ServerFolder();
FileLocation ServerReferenceFolder();
FileLocation ServerStoragePath();
FileLocation ServerClientCertsFolder();
FileLocation ServerClientKeyFile();
FileLocation ServerClientCertificateFile();
FileLocation ServerClientCACertificateFile();
FileLocation MirrorServerFolder();
FileLocation TrustedDownloadCertsFolder();
FileLocation ClientStoragePath();
FileLocation ClientKeyStorageFolder();
// Empty instead of MissingRegistrySetting.
FileLocation ClientKeyStorageFile(UText name);
FileLocation ClientFolder();
FileLocation ClientKeyStorageCertificateFile();
FileLocation ClientKeyStorageCACertificateFile();
FileLocation ClientKeyStorageLegacyCertificateFile();
FileLocation ClientKeyStorageLegacyCACertificateFile();
FileLocation ClientKeyStorageKeyFile();
FileLocation ClientKeyStorageCustomRootCertificateFile();
FileLocation ClientKeyStorageLegacyCustomRootCertificateFile();
