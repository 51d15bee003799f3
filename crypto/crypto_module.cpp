#include "crypto/crypto_module.h"

#include <cstring>
#include <optional>

#include <openssl/asn1.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "platform/ascii.h"
#include "platform/files/file_error.h"
#include "platform/files/file_status.h"
#include "platform/files/storage_locations.h"
#include "platform/lazy_binding.h"
#include "platform/system_paths.h"
#include "settings/client_option_table.h"
#include "settings/settings_roots.h"
#include "sites/masthead_headers/masthead_header_set.h"

extern char** environ;

namespace {

// The text option `_TVKClient_Cryptography_FipsMode`, read here by name.
constexpr std::uint32_t kFipsModeOption = 23;

// Loaded at most once each and kept until the process ends; guarded by the module lock.
struct Providers {
  OSSL_PROVIDER* ordinary = nullptr;
  OSSL_PROVIDER* fips = nullptr;
  OSSL_PROVIDER* base = nullptr;
};

Providers& TheProviders() {
  static Providers* providers = new Providers;
  return *providers;
}

// Only the first call of the process switches the mode.
bool firstStartUp = true;
void (*readyHook)() = nullptr;

OSSL_PROVIDER* LoadProvider(OSSL_LIB_CTX* context, const char* name) {
  OSSL_PROVIDER* provider = OSSL_PROVIDER_load(context, name);
  if (!provider) throw OSSL_PROVIDER_load_Failed();
  return provider;
}

void Unload(OSSL_PROVIDER*& provider) {
  if (provider) OSSL_PROVIDER_unload(provider);
  provider = nullptr;
}

void Say(CryptoLineCallback say, const std::string& text) {
  if (say) say(text.c_str());
}

// The ordinary start-up, run when the library is first loaded: a run that never uses it
// never loads it. A failure here is recorded in the status and leaves the module
// uninitialised, so the cryptography asked for fails as it would without a module.
void CompleteOrdinaryStartUp() {
  ReentrantMutexGuard guard(CryptoModule::Lock());
  CryptoModule::SetStartUpPending(false);
  try {
    SetFipsMode(false, nullptr);
  } catch (const std::exception& failure) {
    // Raised from the library's first call, the failure would reach a caller that knows
    // nothing of the start-up: it is the module's status instead.
    CryptoModuleStatus::Set(false, std::string("Cryptographic module failed to initialize:") + failure.what());
  }
}

}  // namespace

const char* FipsModeDecisionText(ConfiguredFipsMode mode) {
  switch (mode) {
    case ConfiguredFipsMode::EnabledBySetting: return "FIPS mode enabled by setting.";
    case ConfiguredFipsMode::DisabledBySetting: return "FIPS mode disabled by setting.";
    case ConfiguredFipsMode::EnabledByMasthead: return "FIPS mode enabled by masthead.";
    default: return "FIPS mode disabled by default.";
  }
}

ConfiguredFipsMode ReadFipsModeSetting(bool mastheadRequiresFips) {
  bool exists = false;
  const std::string value = ClientSettingsSection().GetText("_TVKClient_Cryptography_FipsMode", exists);
  const auto mode = [&](UText text) {
    if (UTextEqualsIgnoringCase(text, "required")) return ConfiguredFipsMode::EnabledBySetting;
    if (UTextEqualsIgnoringCase(text, "none")) return ConfiguredFipsMode::DisabledBySetting;
    return mastheadRequiresFips ? ConfiguredFipsMode::EnabledByMasthead : ConfiguredFipsMode::DisabledByDefault;
  };
  if (!exists) return mode(UText());
  TellStringOptionNotTaken(kFipsModeOption, UText(value), mode);
  return mode(UText(value));
}

bool ReadMastheadFipsMode(const FileLocation& masthead) {
  // Read before any trust store exists; the header can only ask for more care.
  MastheadHeaderSet headers;
  try {
    ReadMastheadStartUpHeaders(masthead, headers);
  } catch (const NotAMasthead&) {
    // A file that is no masthead asks for nothing; reading the masthead proper reports it.
    return false;
  }
  return headers.requireFipsCryptography != 0;
}

ConfiguredFipsMode ReadConfiguredFipsMode(const FileLocation& masthead) {
  FileStatus status;
  FileStatus::LStat(status, masthead);
  return ReadConfiguredFipsMode(MastheadStartUpRead(masthead, status));
}

ConfiguredFipsMode ReadConfiguredFipsMode(const MastheadStartUpRead& masthead) {
  bool required = false;
  if (masthead.Status().ShowsRegularFile()) {
    try {
      required = masthead.Headers().requireFipsCryptography != 0;
    } catch (const NotAMasthead&) {
      // As when the file is read here: a file that is no masthead asks for nothing.
    }
  }
  return ReadFipsModeSetting(required);
}

std::string FipsProviderFolder(const FileLocation* location) {
  std::string folder;
  if (location) {
    FileStatus status;
    FileStatus::LStat(status, *location);
    if (status.kind == FileStatus::Absent) throw InvalidStats(0);
    folder = status.ShowsRegularFile() ? location->Parent().NativePath() : location->NativePath();
  }
  static constexpr std::string_view kVariable = "TVK_LIBPATH=";
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, kVariable.data(), kVariable.size()) == 0) {
      folder = *entry + kVariable.size();
      break;
    }
  }
  if (folder.empty()) folder = SystemPaths::Map("/opt/TVKClient/bin");
  return folder;
}

OSSL_PROVIDER* LoadFIPSProvider(OSSL_LIB_CTX* context, const FileLocation* location) {
  const std::string folder = FipsProviderFolder(location) + "/";
  if (OSSL_PROVIDER_set_default_search_path(context, folder.c_str()) != 1) throw TVK_FIPS_mode_set_Failed();
  const std::string configuration = folder + "fipsmodule.cnf";
  if (OSSL_LIB_CTX_load_config(context, configuration.c_str()) != 1) throw Load_Fips_Configuration_Failed();
  return LoadProvider(context, "fips");
}

void SetFipsMode(bool enable, const FileLocation* executable) {
  // A pending ordinary start-up completes first, on its own: it takes the module lock from
  // within the first call into the library, so that call must not be made holding it.
  if (CryptoModule::StartUpPending()) OpenSSL_version_num();
  ReentrantMutexGuard guard(CryptoModule::Lock());
  if (IsOpenSSLInitialized() && IsFIPSModeEnabled() == enable) return;
  Providers& providers = TheProviders();
  if (!providers.ordinary) providers.ordinary = LoadProvider(nullptr, "default");
  if (enable) {
    // A FIPS mode that cannot be entered (no configuration, no provider) is one failure to
    // the caller, whose text still carries the library's reasons from the queue.
    try {
      if (!providers.fips) providers.fips = LoadFIPSProvider(nullptr, executable);
      if (!providers.base) providers.base = LoadProvider(nullptr, "base");
    } catch (const Load_Fips_Configuration_Failed&) {
      Unload(providers.fips);
      throw TVK_FIPS_mode_set_Failed();
    } catch (const OSSL_PROVIDER_load_Failed&) {
      Unload(providers.fips);
      throw TVK_FIPS_mode_set_Failed();
    }
  }
  if (EVP_default_properties_enable_fips(nullptr, enable ? 1 : 0) == 0) {
    if (enable) {
      Unload(providers.base);
      Unload(providers.fips);
    }
    throw TVK_FIPS_mode_set_Failed();
  }
  CryptoModule::MarkInitialized();
  ASN1_STRING_set_default_mask_asc("default");
  if (readyHook) readyHook();
}

void SetCryptoModuleReadyHook(void (*hook)()) { readyHook = hook; }

namespace {

bool StartCryptoModuleIn(ConfiguredFipsMode mode, CryptoLineCallback say, unsigned level) {
  const bool wanted = mode == ConfiguredFipsMode::EnabledBySetting || mode == ConfiguredFipsMode::EnabledByMasthead;
  if (level >= 3) Say(say, FipsModeDecisionText(mode));

  if (!firstStartUp) {
    const bool inForce = IsFIPSModeEnabled();
    if (wanted == inForce) {
      CryptoModuleStatus::Set(inForce, "Already in desired FIPS mode.");
      if (level >= 2)
        Say(say, inForce ? "Cryptographic module already initialized in FIPS mode." : "Cryptographic module already initialized.");
    } else {
      CryptoModuleStatus::Set(wanted, "Restart required.");
      if (level >= 2) Say(say, "FIPS mode changed, restart required.");
    }
    return true;
  }

  firstStartUp = false;
  if (!wanted && level < 2) {
    // Nothing said depends on the library's own outcome: leave it unloaded until first used.
    CryptoModule::SetStartUpPending(true);
    CryptoModuleStatus::Set(false, "");
    LazyBinding::WhenLoaded("crypto", CompleteOrdinaryStartUp);
    return true;
  }
  const std::optional<FileLocation> executable = StorageLocations::ExecutableLocation();
  const FileLocation* location = executable ? &*executable : nullptr;
  try {
    SetFipsMode(wanted, location);
  } catch (const TVK_FIPS_mode_set_Failed& failure) {
    if (mode == ConfiguredFipsMode::EnabledByMasthead) {
      const std::string text = std::string("Cryptographic module failed to enter optional FIPS mode:") + failure.what();
      // The masthead only asks for FIPS mode: the module goes on in ordinary mode.
      SetFipsMode(false, location);
      CryptoModuleStatus::Set(true, text);
      if (level >= 1) Say(say, text);
      return true;
    }
    const std::string text =
        std::string(wanted ? "Cryptographic module failed to initialize required FIPS mode:"
                           : "Cryptographic module failed to initialize:") +
        failure.what();
    CryptoModuleStatus::Set(wanted, text);
    if (level >= 1) Say(say, text);
    return false;
  }
  CryptoModuleStatus::Set(wanted, "");
  if (level >= 2)
    Say(say, wanted ? "Cryptographic module initialized successfully in FIPS mode." : "Cryptographic module initialized successfully.");
  if (level >= 3) Say(say, "Using library " + GetOpenSSLVersionText());
  return true;
}

}  // namespace

bool InitializeCryptoModule(const FileLocation& masthead, CryptoLineCallback say, unsigned level) {
  return StartCryptoModuleIn(ReadConfiguredFipsMode(masthead), say, level);
}

bool InitializeCryptoModule(const MastheadStartUpRead& masthead, CryptoLineCallback say, unsigned level) {
  return StartCryptoModuleIn(ReadConfiguredFipsMode(masthead), say, level);
}

bool InitializeQueryToolCryptoModule(const MastheadStartUpRead& masthead, CryptoLineCallback say, unsigned level) {
  ConfiguredFipsMode mode = ConfiguredFipsMode::DisabledByDefault;
  try {
    // Here a file that is no masthead is as unreadable as one that cannot be opened.
    const bool required =
        masthead.Status().kind != FileStatus::Absent && masthead.Headers().requireFipsCryptography != 0;
    mode = ReadFipsModeSetting(required);
  } catch (...) {
    if (level >= 1) Say(say, "Unable to open masthead for FIPS mode, defaulting to disabled");
  }
  return StartCryptoModuleIn(mode, say, level);
}
