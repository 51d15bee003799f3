#include "crypto/x509_extensions.h"

#include <climits>

#include "crypto/asn1_bit_string.h"
#include "platform/local_text.h"

void FreeX509Extension(X509_EXTENSION* extension) { X509_EXTENSION_free(extension); }

void FreeAuthorityKeyID(AUTHORITY_KEYID* identifier) { AUTHORITY_KEYID_free(identifier); }

int RegisterX509ExtensionType(X509V3_EXT_METHOD* method) {
  if (X509V3_EXT_add(method) == 0) throw RegisterX509ExtensionType_Failed();
  return method->ext_nid;
}

OwnedX509Extension DuplicateX509Extension(const X509_EXTENSION* extension) {
  X509_EXTENSION* copy = X509_EXTENSION_dup(extension);
  if (!copy) throw DuplicateX509Extension_Failed();
  return OwnedX509Extension(copy);
}

OwnedX509Extension MakeX509Extension(int nid, bool critical, void* value) {
  X509_EXTENSION* extension = X509V3_EXT_i2d(nid, critical ? 1 : 0, value);
  if (!extension) throw MakeX509Extension_Failed();
  return OwnedX509Extension(extension);
}

OwnedX509Extension MakeAuthorityKeyIDExtension(AUTHORITY_KEYID* identifier) {
  return MakeX509Extension(NID_authority_key_identifier, false, identifier);
}

OwnedX509Extension MakeKeyUsageExtension(std::uint32_t mask) {
  OwnedASN1BitString bits = NewASN1BitString();
  for (int n = 31; n >= 0; --n)
    if (mask & (std::uint32_t{1} << n)) SetASN1BitStringBit(bits.get(), n, 1);
  return MakeX509Extension(NID_key_usage, true, bits.get());
}

namespace {

struct GeneralNamesDeleter {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};

void AppendDNSName(GENERAL_NAMES* names, const std::string& utf8) {
  std::string local;
  try {
    local = LocalText::UTF8ToLocal8Bit(UText(utf8));
  } catch (...) {
    throw MakeX509Extension_Failed();
  }
  if (local.size() > static_cast<std::size_t>(INT_MAX)) throw MakeX509Extension_Failed();
  ASN1_IA5STRING* text = ASN1_IA5STRING_new();
  if (!text) throw MakeX509Extension_Failed();
  if (ASN1_STRING_set(text, local.data(), static_cast<int>(local.size())) == 0) {
    ASN1_IA5STRING_free(text);
    throw MakeX509Extension_Failed();
  }
  GENERAL_NAME* name = GENERAL_NAME_new();
  if (!name) {
    ASN1_IA5STRING_free(text);
    throw MakeX509Extension_Failed();
  }
  GENERAL_NAME_set0_value(name, GEN_DNS, text);
  if (sk_GENERAL_NAME_push(names, name) <= 0) {
    GENERAL_NAME_free(name);
    throw MakeX509Extension_Failed();
  }
}

}  // namespace

OwnedX509Extension MakeSubjectAltNamesExtension(const std::vector<std::string>& names) {
  std::unique_ptr<GENERAL_NAMES, GeneralNamesDeleter> list(GENERAL_NAMES_new());
  if (!list) throw MakeX509Extension_Failed();
  for (const std::string& name : names) AppendDNSName(list.get(), name);
  return MakeX509Extension(NID_subject_alt_name, false, list.get());
}

OwnedX509Extension MakeSubjectAltNameExtension(const std::string& name) {
  return MakeSubjectAltNamesExtension({name});
}

void AddX509Extension(X509* certificate, X509_EXTENSION* extension) {
  if (X509_add_ext(certificate, extension, -1) == 0) throw AddCertificateExtension_Failed();
}

OwnedAuthorityKeyID NewAuthorityKeyID() {
  AUTHORITY_KEYID* identifier = AUTHORITY_KEYID_new();
  if (!identifier) throw NewAuthorityKeyID_Failed();
  return OwnedAuthorityKeyID(identifier);
}

OwnedAuthorityKeyID MakeAuthorityKeyID(X509* issuer) {
  if (issuer) X509_check_purpose(issuer, -1, 0);
  const ASN1_OCTET_STRING* subjectKeyId = issuer ? X509_get0_subject_key_id(issuer) : nullptr;
  if (!subjectKeyId) throw MakeAuthorityKeyID_Failed();
  OwnedAuthorityKeyID identifier = NewAuthorityKeyID();
  identifier->keyid = ASN1_OCTET_STRING_dup(subjectKeyId);
  if (!identifier->keyid) throw MakeAuthorityKeyID_Failed();
  return identifier;
}
