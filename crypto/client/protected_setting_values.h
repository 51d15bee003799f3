// Protected setting values: a secret setting is stored as a text that begins with its scheme's
// tag, "{aes,1}" and the system-derived-key encryptor's string, or the legacy "{obf}" and
// Base64, which is still read and converted but never written. The settings store protects
// and reveals its sensitive values through this once it is installed.
#pragma once

#include <array>
#include <string>

#include "platform/exceptions/exception_pl.h"
#include "platform/text_range.h"

namespace textobfuscator {
struct LegacyObfuscationException : ExceptionPL {
  LegacyObfuscationException() : ExceptionPL(UText("Impossible to obfuscate legacy obfusctaed password")) {}
};
}  // namespace textobfuscator

struct ProtectedTextScheme {
  // The text begins with the scheme's tag.
  bool (*IsTagged)(UText text);
  std::string (*Encode)(UText plain);
  std::string (*Decode)(UText stored);
};

enum class ProtectedTextKind : int { Plain = 0, Current = 1, Legacy = 2 };

// The current scheme, then the legacy one.
const std::array<ProtectedTextScheme, 2>& ProtectedTextSchemes();
// A text that begins with "{aes,1}" is current, then one that begins with "{obf}" legacy; a
// tag further in counts for nothing.
ProtectedTextKind ProtectedTextSchemeIndex(UText text);

namespace SystemDerivedKey {
// The text to store: a plain text under the current scheme, a current one unchanged;
// LegacyObfuscationException for a legacy one.
std::string Compute(UText text);
// The plain text; "Unable to decrypt {aes,1} encrypted string" when a current text does not
// decrypt.
std::string Derive(UText text);
}  // namespace SystemDerivedKey

// The start-up rewriting of stored values: each gives the replacement, or "" to keep the value.
// A legacy value under the current scheme.
std::string UpgradeLegacyProtectedText(UText text);
// A current value that only the key of a former host name decrypts, under the present key.
std::string RekeyProtectedText(UText text);

// Makes the settings store protect and reveal its sensitive values through the schemes above.
void InstallProtectedSettingValues();
// The same for a query tool, which changes nothing the agent keeps: the key takes the host
// name as the system gives it now, records it nowhere, and a value that does not decrypt under
// it is not tried under the names recorded earlier.
void InstallQueryToolProtectedSettingValues();
// Both passes, upgrade then re-key, over the agent's protected settings file. The host list is
// pruned only after them: re-keying needs the former host names.
void RewriteProtectedSettingValues();
