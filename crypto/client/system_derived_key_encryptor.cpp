#include "crypto/client/system_derived_key_encryptor.h"

#include "crypto/client/host_identity_list.h"
#include "crypto/client/identity_files.h"
#include "crypto/digest_registration.h"
#include "data/codecs/base64.h"
#include "inspectors/general/random_values.h"
#include "xml/mime/file_digests.h"

namespace {

using namespace std::string_view_literals;

// Tells a right key from a wrong one once the padding happened to check.
constexpr std::string_view kMarker = "TvK\x01"sv;
constexpr std::size_t kSaltLength = 12;

CipherBytes SHA512Prefix(const std::string& text, std::size_t length) {
  OpenSSLHashReceiver hash(EnsureDigestAdded4());
  DataReceiver::ReceiveWhole(hash, UText(text));
  const OpenSSLHashValue& value = hash.GetHashValue();
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.Bytes().begin);
  return CipherBytes(bytes, bytes + length);
}

UText TextOf(const CipherBytes& bytes) { return UText(reinterpret_cast<const char*>(bytes.data()), bytes.size()); }

}  // namespace

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor() {
  const std::string installation = IdentityNumberText();
  const std::string fixed = FixedIdentityText();
  const std::string host = ClientHostIdentity();
  Init(UText(installation), UText(fixed), UText(host));
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(UText hostIdentity) : hostIdentity_(hostIdentity.View()) {
  const std::string installation = IdentityNumberText();
  const std::string fixed = FixedIdentityText();
  (void)ClientHostIdentity();
  Init(UText(installation), UText(fixed), hostIdentity);
}

SystemDerivedKeyEncryptor::SystemDerivedKeyEncryptor(UText installationIdentity, UText fixedText, UText hostIdentity) {
  Init(installationIdentity, fixedText, hostIdentity);
}

void SystemDerivedKeyEncryptor::Init(UText installationIdentity, UText fixedText, UText hostIdentity) {
  parameters_.cipher = EVP_aes_256_cbc();
  if (hostIdentity_.empty()) hostIdentity_.assign(hostIdentity.View());
  hostIdentity_.append(installationIdentity.View());
  std::string keyInput(fixedText.View());
  keyInput.append(installationIdentity.View());
  parameters_.key = SHA512Prefix(keyInput, 32);
  parameters_.iv = SHA512Prefix(hostIdentity_, 16);
}

std::string SystemDerivedKeyEncryptor::Encrypt(UText text) const { return EncryptSaltedPrefixedText(text, parameters_); }

std::string SystemDerivedKeyEncryptor::Decrypt(UText encrypted) const {
  try {
    return DecryptSaltedPrefixedText(encrypted, parameters_);
  } catch (const OpenSSLError&) {
    for (const HostIdentityEntry& entry : ReadHostEntries()) {
      try {
        const SystemDerivedKeyEncryptor former{UText(entry.hostName)};
        return DecryptSaltedPrefixedText(encrypted, former.Parameters());
      } catch (const OpenSSLError&) {
        // Not this host's key; the next one may fit.
      }
    }
    throw;
  }
}

std::string EncryptSaltedPrefixedText(UText text, const CipherParameters& parameters) {
  const std::vector<unsigned char> salt = RandomBytes(9);
  std::string plain(kMarker);
  plain += Base64EncodeBytes(UText(reinterpret_cast<const char*>(salt.data()), salt.size()));
  plain.append(text.View());
  const CipherBytes encrypted = EncryptWithParameters(UText(plain), parameters);
  return Base64EncodeBytes(TextOf(encrypted));
}

std::string DecryptSaltedPrefixedText(UText encrypted, const CipherParameters& parameters) {
  const std::vector<unsigned char> bytes = Base64DecodeToBytes(encrypted);
  const CipherBytes plain = DecryptWithParameters(TextOf(bytes), parameters);
  if (plain.size() < kMarker.size()) throw NoPrefixInDecryptedString();
  if (plain.size() < kMarker.size() + kSaltLength) throw DecryptedStringHasNoSaltAndPrefix();
  if (TextOf(plain).View().substr(0, kMarker.size()) != kMarker) throw PlainTextPrefixDoesNotMatch();
  return std::string(TextOf(plain).View().substr(kMarker.size() + kSaltLength));
}

const SystemDerivedKeyEncryptor& TheSystemDerivedKeyEncryptor() {
  static const SystemDerivedKeyEncryptor encryptor;
  return encryptor;
}
