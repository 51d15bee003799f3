// Start-up of the cryptographic module: decides whether FIPS mode is wanted (the agent's
// "_TVKClient_Cryptography_FipsMode" setting, else the action-site masthead), brings OpenSSL up
// once per process in that mode with the providers it needs, reports what happened through a
// line callback and records the outcome in the crypto-module status. Later calls only compare
// the wanted mode with the one in force: changing it takes a restart, which the caller starts.
#pragma once

#include <cstdint>
#include <string>

#include <openssl/provider.h>

#include "crypto/openssl/crypto_module_state.h"
#include "crypto/openssl/openssl_error.h"
#include "platform/files/file_location.h"

class MastheadStartUpRead;

struct OSSL_PROVIDER_load_Failed : OpenSSLError {};
struct TVK_FIPS_mode_set_Failed : OpenSSLError {};
struct Load_Fips_Configuration_Failed : OpenSSLError {};

enum class ConfiguredFipsMode : std::uint32_t {
  EnabledBySetting = 0,
  DisabledBySetting = 1,
  EnabledByMasthead = 2,
  DisabledByDefault = 3,
};

// Takes one NUL-terminated line; may be null.
using CryptoLineCallback = void (*)(const char* line);

// False only when the first start-up failed in a way the caller must treat as fatal. An
// optional FIPS mode (asked for by the masthead only) that cannot be entered leaves the module
// usable in ordinary mode, with the failure in the status text. Levels: 1 failures, 2 the
// outcome, 3 also the decision and the library version.
bool InitializeCryptoModule(const FileLocation& masthead, CryptoLineCallback say, unsigned level);
// The same with the masthead's start-up headers read already.
bool InitializeCryptoModule(const MastheadStartUpRead& masthead, CryptoLineCallback say, unsigned level);

// The query tools' start-up: they only read what the agent keeps, so a configured FIPS mode
// that cannot be read (a masthead there but unreadable or none at all, or its setting) is said
// in one line and taken as disabled, and the tool goes on.
bool InitializeQueryToolCryptoModule(const MastheadStartUpRead& masthead, CryptoLineCallback say, unsigned level);

// Switches the default library context once; `executable` (may be null) locates the FIPS
// provider's folder unless "TVK_LIBPATH=" names one.
void SetFipsMode(bool enable, const FileLocation* executable);
// Loads the FIPS provider with its "fipsmodule.cnf" into `context` (null: the default one).
OSSL_PROVIDER* LoadFIPSProvider(OSSL_LIB_CTX* context, const FileLocation* location);
// The folder the FIPS provider and its configuration are read from, without the final "/".
std::string FipsProviderFolder(const FileLocation* location);

ConfiguredFipsMode ReadConfiguredFipsMode(const FileLocation& masthead);
ConfiguredFipsMode ReadConfiguredFipsMode(const MastheadStartUpRead& masthead);
ConfiguredFipsMode ReadFipsModeSetting(bool mastheadRequiresFips);
// Whether the masthead file's headers ask for FIPS cryptography; its signature plays no part.
bool ReadMastheadFipsMode(const FileLocation& masthead);
// The text said for a decision.
const char* FipsModeDecisionText(ConfiguredFipsMode mode);

// Run once the providers are in place, on every successful switch: the sites layer makes the
// built-in certificates of the action-masthead policy there, since parsing them needs the
// providers. Null clears it.
void SetCryptoModuleReadyHook(void (*hook)());
