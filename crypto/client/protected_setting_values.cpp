#include "crypto/client/protected_setting_values.h"

#include "crypto/certificate_files.h"
#include "crypto/client/host_identity_list.h"
#include "crypto/client/identity_files.h"
#include "crypto/client/system_derived_key_encryptor.h"
#include "crypto/openssl/openssl_error.h"
#include "data/codecs/base64.h"
#include "settings/protected_settings.h"
#include "settings/setting_text_protection.h"

namespace {

using namespace std::string_view_literals;

constexpr std::string_view kCurrentTag = "{aes,1}"sv;
constexpr std::string_view kLegacyTag = "{obf}"sv;

// A tag counts at the start only: every value written here begins with its tag, and a plain
// value that holds one further in must be stored, not taken for protected.
bool BeginsWith(UText text, std::string_view tag) { return text.View().substr(0, tag.size()) == tag; }

UText WithoutTag(UText text, std::string_view tag) {
  return text.Length() < tag.size() ? UText() : UText(text.begin + tag.size(), text.end);
}

bool IsCurrent(UText text) { return BeginsWith(text, kCurrentTag); }
bool IsLegacy(UText text) { return BeginsWith(text, kLegacyTag); }

std::string EncodeCurrent(UText plain) {
  return std::string(kCurrentTag) + TheSystemDerivedKeyEncryptor().Encrypt(plain);
}

std::string DecodeCurrent(UText stored) {
  try {
    return TheSystemDerivedKeyEncryptor().Decrypt(WithoutTag(stored, kCurrentTag));
  } catch (...) {
    throw ExceptionPL(UText("Unable to decrypt {aes,1} encrypted string"));
  }
}

std::string EncodeLegacy(UText plain) { return std::string(kLegacyTag) + Base64EncodeBytes(plain); }

std::string DecodeLegacy(UText stored) {
  const std::vector<unsigned char> bytes = Base64DecodeToBytes(WithoutTag(stored, kLegacyTag));
  return std::string(bytes.begin(), bytes.end());
}

constexpr std::array<ProtectedTextScheme, 2> kSchemes = {{
    {IsCurrent, EncodeCurrent, DecodeCurrent},
    {IsLegacy, EncodeLegacy, DecodeLegacy},
}};

const ProtectedTextScheme& Scheme(ProtectedTextKind kind) { return kSchemes[static_cast<int>(kind) - 1]; }

class SchemeProtection : public SettingTextProtection {
 public:
  std::string Protect(UText plain) const override { return SystemDerivedKey::Compute(plain); }
  std::string Decode(UText stored) const override { return SystemDerivedKey::Derive(stored); }
};

const SystemDerivedKeyEncryptor& QueryToolEncryptor() {
  static const SystemDerivedKeyEncryptor encryptor(UText(IdentityNumberText()), UText(FixedIdentityText()),
                                                   HostNameInfo().name.AsUText());
  return encryptor;
}

class QueryToolProtection : public SettingTextProtection {
 public:
  std::string Protect(UText plain) const override {
    switch (ProtectedTextSchemeIndex(plain)) {
      case ProtectedTextKind::Plain:
        return std::string(kCurrentTag) + QueryToolEncryptor().Encrypt(plain);
      case ProtectedTextKind::Current:
        return std::string(plain.View());
      case ProtectedTextKind::Legacy:
        break;
    }
    throw textobfuscator::LegacyObfuscationException();
  }
  std::string Decode(UText stored) const override {
    if (!IsCurrent(stored)) return SystemDerivedKey::Derive(stored);
    try {
      return DecryptSaltedPrefixedText(WithoutTag(stored, kCurrentTag), QueryToolEncryptor().Parameters());
    } catch (...) {
      throw ExceptionPL(UText("Unable to decrypt {aes,1} encrypted string"));
    }
  }
};

}  // namespace

const std::array<ProtectedTextScheme, 2>& ProtectedTextSchemes() { return kSchemes; }

ProtectedTextKind ProtectedTextSchemeIndex(UText text) {
  if (kSchemes[0].IsTagged(text)) return ProtectedTextKind::Current;
  if (kSchemes[1].IsTagged(text)) return ProtectedTextKind::Legacy;
  return ProtectedTextKind::Plain;
}

namespace SystemDerivedKey {

std::string Compute(UText text) {
  switch (ProtectedTextSchemeIndex(text)) {
    case ProtectedTextKind::Plain:
      return Scheme(ProtectedTextKind::Current).Encode(text);
    case ProtectedTextKind::Current:
      return std::string(text.View());
    case ProtectedTextKind::Legacy:
      break;
  }
  throw textobfuscator::LegacyObfuscationException();
}

std::string Derive(UText text) {
  const ProtectedTextKind kind = ProtectedTextSchemeIndex(text);
  if (kind == ProtectedTextKind::Plain) return std::string(text.View());
  return Scheme(kind).Decode(text);
}

}  // namespace SystemDerivedKey

std::string UpgradeLegacyProtectedText(UText text) {
  if (ProtectedTextSchemeIndex(text) != ProtectedTextKind::Legacy) return {};
  const std::string plain = Scheme(ProtectedTextKind::Legacy).Decode(text);
  return Scheme(ProtectedTextKind::Current).Encode(UText(plain));
}

std::string RekeyProtectedText(UText text) {
  if (!IsCurrent(text)) return {};
  const UText body = WithoutTag(text, kCurrentTag);
  const SystemDerivedKeyEncryptor& present = TheSystemDerivedKeyEncryptor();
  try {
    DecryptSaltedPrefixedText(body, present.Parameters());
    return {};
  } catch (const OpenSSLError&) {
    // Written under another key: a former host name's, perhaps.
  }
  for (const HostIdentityEntry& entry : ReadHostEntries()) {
    std::string plain;
    try {
      const SystemDerivedKeyEncryptor former{UText(entry.hostName)};
      plain = DecryptSaltedPrefixedText(body, former.Parameters());
    } catch (const OpenSSLError&) {
      continue;
    }
    return std::string(kCurrentTag) + EncryptSaltedPrefixedText(UText(plain), present.Parameters());
  }
  return {};
}

void InstallProtectedSettingValues() {
  static const SchemeProtection protection;
  SettingTextProtection::Install(&protection);
}

void InstallQueryToolProtectedSettingValues() {
  static const QueryToolProtection protection;
  SettingTextProtection::Install(&protection);
}

void RewriteProtectedSettingValues() {
  SettingsStore::ConvertAllValues(ProtectedSettingsFiles::kAgent,
                                  [](const std::string& value) { return UpgradeLegacyProtectedText(UText(value)); });
  SettingsStore::ConvertAllValues(ProtectedSettingsFiles::kAgent,
                                  [](const std::string& value) { return RekeyProtectedText(UText(value)); });
}
