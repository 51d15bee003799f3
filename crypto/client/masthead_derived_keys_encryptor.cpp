#include "crypto/client/masthead_derived_keys_encryptor.h"

#include <mutex>

#include "crypto/pem_texts.h"
#include "crypto/pkcs7_message_set.h"
#include "crypto/x509_certificate.h"
#include "data/codecs/base64.h"
#include "settings/masthead_key_marker.h"
#include "sites/certificate_labels.h"
#include "sites/masthead_reading.h"
#include "text/charset/encoding_detection.h"
#include "text/charset/text_file.h"

namespace {


constexpr char kOwnerCertificateName[] = "TVK Deployment Owner Certificate v1";
static_assert(sizeof kOwnerCertificateName - 1 == 35);

std::string Base64Of(UText bytes) { return Base64EncodeBytes(bytes); }

// The first chain, in the order the masthead's signatures gave them, whose authority is the
// owner certificate.
X509* OwnerCertificate(const PKCS7MessageSet& set) {
  for (std::size_t i = 0; i < set.AuthorizedChainCount(); ++i) {
    X509* authority = CertificateChain::ThirdFromEnd(set.AuthorizedChain(i));
    if (authority && X509Certificate::CommonName(authority).View() == std::string_view(kOwnerCertificateName))
      return authority;
  }
  return nullptr;
}

}  // namespace

UText MastheadDerivedKeysEncryptor::OwnerCertificateName() { return UText(kOwnerCertificateName); }

// Said to whoever runs -encrypt: what the masthead lacks, not the class's encoded name.
UText NoOwnerCertificatePublicKey::GetMessage() const {
  static const std::string message = std::string("the masthead holds no owner certificate (\"") +
                                     kOwnerCertificateName + "\"), whose public key the encryption needs";
  return UText(message);
}

MastheadDerivedKeysEncryptor::MastheadDerivedKeysEncryptor(UText mastheadText)
    : MastheadDerivedKeysEncryptor(ComputeInputs(mastheadText)) {}

MastheadDerivedKeysEncryptor::MastheadDerivedKeysEncryptor(const Inputs& inputs)
    : SystemDerivedKeyEncryptor(UText(inputs.registration), UText(inputs.ownerKey), UText(inputs.gather)) {}

MastheadDerivedKeysEncryptor::Inputs MastheadDerivedKeysEncryptor::ComputeInputs(UText mastheadText) {
  static std::recursive_mutex mutex;
  const std::lock_guard<std::recursive_mutex> hold(mutex);
  MastheadHeaderSet headers;
  PKCS7MessageSet set;
  ParseAcceptedMasthead(mastheadText, headers, set);

  Inputs inputs;
  if (X509* owner = OwnerCertificate(set)) {
    OwnedKey key = X509Certificate::PublicKey(owner);
    if (key) inputs.ownerKey = Base64Of(UText(PublicKeyToPEMString(key.get())));
  }
  if (inputs.ownerKey.empty()) throw NoOwnerCertificatePublicKey();
  inputs.registration = Base64Of(headers.siteRegistrationUrl.Text());
  inputs.gather = Base64Of(headers.siteGatherUrl.Text());
  return inputs;
}

std::string MastheadDerivedKeysEncryptor::Encrypt(UText text) const {
  return kMastheadDerivedKeyMarker.ToStdString() + EncryptSaltedPrefixedText(text, Parameters());
}

std::string MastheadDerivedKeysEncryptor::Decrypt(UText text) const {
  if (!HasMastheadDerivedKeyMarker(text)) throw NotEncryptedWithMastheadDerivedKeys();
  return SystemDerivedKeyEncryptor::Decrypt(UText(text.begin + kMastheadDerivedKeyMarker.Length(), text.end));
}

const MastheadDerivedKeysEncryptor& GetMastheadDerivedKeysEncryptor(const FileLocation& masthead) {
  const AutoUString<UTF8> text = ReadTextFileAsUTF8(masthead, EncodingName::UTF8());
  static const MastheadDerivedKeysEncryptor encryptor(text.AsUText());
  return encryptor;
}
