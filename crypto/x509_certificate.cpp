#include "crypto/x509_certificate.h"

#include <cstring>

#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "crypto/asn1_integer.h"
#include "crypto/asn1_item_codec.h"
#include "crypto/asn1_time.h"
#include "crypto/x509_name.h"
#include "platform/net/ip_address.h"
#include "xml/mime/digest_names.h"

void FreeX509(X509* certificate) { X509_free(certificate); }

OwnedX509 NewX509() {
  X509* certificate = X509_new();
  if (!certificate) throw CreateX509Failed();
  return OwnedX509(certificate);
}

OwnedX509 DuplicateX509(const X509* certificate) {
  if (!certificate) return nullptr;
  X509* copy = X509_dup(certificate);
  if (!copy) throw DuplicateX509_Failed();
  return OwnedX509(copy);
}

OwnedX509 DecodeX509DER(UText bytes) {
  const auto* cursor = reinterpret_cast<const unsigned char*>(bytes.begin);
  X509* certificate = d2i_X509(nullptr, &cursor, static_cast<long>(bytes.Length()));
  if (!certificate) throw CreateX509Failed();
  return OwnedX509(certificate);
}

std::size_t X509EncodedSize(const X509* certificate) { return ASN1ItemEncodedSize(certificate, ASN1_ITEM_rptr(X509)); }

void EncodeX509DER(MutableUText& range, const X509* certificate) {
  EncodeASN1Item(range, certificate, ASN1_ITEM_rptr(X509));
}

std::string X509ToDER(const X509* certificate) {
  std::string bytes(X509EncodedSize(certificate), '\0');
  MutableUText range(bytes.data(), bytes.data() + bytes.size());
  EncodeX509DER(range, certificate);
  return bytes;
}

OwnedX509 ReadX509FromPEM(BIO* bio) {
  OwnedX509 certificate = TryReadX509FromPEM(bio);
  if (!certificate) throw PEMReadX509Failed();
  return certificate;
}

OwnedX509 TryReadX509FromPEM(BIO* bio) { return OwnedX509(PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)); }

void WriteX509PEM(BIO* bio, X509* certificate) {
  if (PEM_write_bio_X509(bio, certificate) == 0) throw PEMWriteX509Failed();
}

void WriteX509TextAndPEM(BIO* bio, X509* certificate) {
  EVP_PKEY* key = X509_get0_pubkey(certificate);
  X509_print_ex(bio, certificate, 0, key ? 0 : X509_FLAG_NO_PUBKEY);
  WriteX509PEM(bio, certificate);
}

void X509SetVersion(X509* certificate, long value) {
  if (X509_set_version(certificate, value) == 0) throw SetX509Version_Failed();
}

void X509SetSerialNumber(X509* certificate, const ASN1_INTEGER* serial) {
  if (X509_set_serialNumber(certificate, const_cast<ASN1_INTEGER*>(serial)) == 0)
    throw SetX509SerialNumber_Failed();
}

void X509SetNotBefore(X509* certificate, const ASN1_TIME* time) {
  if (X509_set1_notBefore(certificate, time) == 0) throw SetX509NotBefore_Failed();
}

void X509SetPublicKey(X509* certificate, EVP_PKEY* key) {
  if (X509_set_pubkey(certificate, key) == 0) throw SetX509PublicKey_Failed();
}

std::uint32_t RandomSerialNumber32() {
  unsigned char bytes[4];
  if (RAND_bytes(bytes, sizeof bytes) == 0) throw RandomSerialNumberFailed();
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool X509MatchesPrivateKey(X509* certificate, EVP_PKEY* key) { return X509_check_private_key(certificate, key) != 0; }

bool X509SameSerialNumber(const X509* a, const X509* b) {
  if (!a || !b) return false;
  const ASN1_INTEGER* first = X509_get0_serialNumber(a);
  const ASN1_INTEGER* second = X509_get0_serialNumber(b);
  return first && second && ASN1_INTEGER_cmp(first, second) == 0;
}

bool X509SamePublicKey(const X509* a, const X509* b) {
  if (!a || !b) return false;
  X509_PUBKEY* first = X509_get_X509_PUBKEY(a);
  X509_PUBKEY* second = X509_get_X509_PUBKEY(b);
  if (!first || !second) return false;
  unsigned char* firstBytes = nullptr;
  unsigned char* secondBytes = nullptr;
  const int firstLength = i2d_X509_PUBKEY(first, &firstBytes);
  const int secondLength = i2d_X509_PUBKEY(second, &secondBytes);
  const bool same = firstLength > 0 && firstLength == secondLength &&
                    std::memcmp(firstBytes, secondBytes, static_cast<std::size_t>(firstLength)) == 0;
  OPENSSL_free(firstBytes);
  OPENSSL_free(secondBytes);
  return same;
}

bool X509SameSubject(const X509* a, const X509* b) {
  return a && b && X509_NAME_cmp(X509_get_subject_name(a), X509_get_subject_name(b)) == 0;
}

bool X509SameIssuer(const X509* a, const X509* b) {
  return a && b && X509_NAME_cmp(X509_get_issuer_name(a), X509_get_issuer_name(b)) == 0;
}

bool X509IsCA(X509* certificate) { return X509_check_ca(certificate) != 0; }

bool X509IsSelfIssued(const X509* certificate) {
  return X509_NAME_cmp(X509_get_subject_name(certificate), X509_get_issuer_name(certificate)) == 0;
}

bool X509IdentityEquals(X509* a, X509* b) {
  if (!X509SameSubject(a, b) || !X509SameIssuer(a, b) || !X509SameSerialNumber(a, b)) return false;
  X509_check_purpose(a, -1, 0);
  X509_check_purpose(b, -1, 0);
  const ASN1_OCTET_STRING* first = X509_get0_subject_key_id(a);
  const ASN1_OCTET_STRING* second = X509_get0_subject_key_id(b);
  if (!first || !second) return true;
  return ASN1_OCTET_STRING_cmp(first, second) == 0;
}

namespace {

struct GeneralNamesDeleter {
  void operator()(GENERAL_NAMES* names) const { GENERAL_NAMES_free(names); }
};
using OwnedGeneralNames = std::unique_ptr<GENERAL_NAMES, GeneralNamesDeleter>;

OwnedGeneralNames DecodeSubjectAltNames(const X509* certificate) {
  return OwnedGeneralNames(
      static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificate, NID_subject_alt_name, nullptr, nullptr)));
}

// The UTF-8 form of a DNS entry; a name holding a zero byte is refused.
std::string DNSNameText(ASN1_IA5STRING* name) {
  unsigned char* utf8 = nullptr;
  const int length = ASN1_STRING_to_UTF8(&utf8, name);
  if (length < 0) throw GetSubjectAltName_Failed();
  std::string text(reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(length));
  OPENSSL_free(utf8);
  if (text.find('\0') != std::string::npos) throw GetSubjectAltName_Failed();
  return text;
}

std::string IPAddressEntryText(const ASN1_OCTET_STRING* bytes) {
  const unsigned char* data = ASN1_STRING_get0_data(bytes);
  IPAddress address;
  if (ASN1_STRING_length(bytes) == 4) {
    address = IPAddress::V4(data[0], data[1], data[2], data[3]);
  } else if (ASN1_STRING_length(bytes) == 16) {
    std::uint8_t raw[16];
    std::memcpy(raw, data, sizeof raw);
    address = IPAddress::V6(raw);
  } else {
    throw GetSubjectAltName_Failed();
  }
  return IPAddress::Format(address).ToStdString();
}

}  // namespace

std::string SubjectAltNameText(const X509* certificate) {
  std::string text;
  if (!certificate) return text;
  OwnedGeneralNames names = DecodeSubjectAltNames(certificate);
  if (!names) return text;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (!name) throw GetSubjectAltName_Failed();
    const char* prefix = nullptr;
    std::string entry;
    if (name->type == GEN_DNS) {
      prefix = "DNS:";
      entry = DNSNameText(name->d.dNSName);
    } else if (name->type == GEN_IPADD) {
      prefix = "IP:";
      entry = IPAddressEntryText(name->d.iPAddress);
    } else {
      continue;
    }
    if (!text.empty()) text += ',';
    text.append(prefix).append(entry);
  }
  return text;
}

namespace X509Certificate {

long Version(const X509* certificate) { return X509_get_version(certificate) + 1; }

void SetIssuerName(X509* certificate, const X509_NAME* name) {
  if (X509_set_issuer_name(certificate, name) == 0) throw SetX509IssuerName_Failed();
}

void SetSubjectName(X509* certificate, const X509_NAME* name) {
  if (X509_set_subject_name(certificate, name) == 0) throw SetX509SubjectName_Failed();
}

void SetNotAfter(X509* certificate, const ASN1_TIME* time) {
  if (X509_set1_notAfter(certificate, time) == 0) throw SetX509NotAfter_Failed();
}

OwnedKey PublicKey(X509* certificate) { return OwnedKey(X509_get_pubkey(certificate)); }

std::int64_t NotAfter(const X509* certificate) {
  const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
  if (!notAfter) throw MissingNotAfterValue();
  return ASN1TimeToMicroseconds(notAfter);
}

std::int64_t ValidityLength(const X509* certificate) {
  const ASN1_TIME* notBefore = X509_get0_notBefore(certificate);
  if (!notBefore) throw MissingNotBeforeValue();
  const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
  if (!notAfter) throw MissingNotAfterValue();
  return ASN1TimeToMicroseconds(notAfter) - ASN1TimeToMicroseconds(notBefore);
}

UText SubjectEntry(const X509* certificate, int nid) {
  if (!certificate) return UText();
  return X509Name::EntryText(X509_get_subject_name(certificate), nid);
}

std::int32_t SerialNumber(const X509* certificate) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  if (!serial) throw SerialNumberFailed();
  return ASN1IntegerValue(serial);
}

int SignatureDigest(const X509* certificate) { return DigestNIDForSignatureNID(X509_get_signature_nid(certificate)); }

OpenSSLHashValue SHA1Thumbprint(X509* certificate) {
  unsigned char digest[20];
  unsigned int length = sizeof digest;
  if (X509_digest(certificate, EVP_sha1(), digest, &length) == 0) throw SHA1HashFailed();
  X509_check_purpose(certificate, -1, 0);
  OpenSSLHashValue value;
  value.Assign(UText(reinterpret_cast<const char*>(digest), sizeof digest), NID_sha1);
  return value;
}

void Sign(X509* certificate, EVP_PKEY* key, const EVP_MD* digest) {
  if (X509_sign(certificate, key, digest) == 0) throw SignX509_Failed();
}

bool VerifyWithKey(X509* certificate, EVP_PKEY* key) { return X509_verify(certificate, key) > 0; }

void RequireMatchesPrivateKey(X509* certificate, EVP_PKEY* key) {
  if (!X509MatchesPrivateKey(certificate, key)) throw CertificateDoesNotMatchPrivateKey();
}

std::vector<std::string> SubjectAltNames(const X509* certificate) {
  if (!certificate) throw GetSubjectAltName_Failed();
  OwnedGeneralNames names = DecodeSubjectAltNames(certificate);
  if (!names) throw GetSubjectAltName_Failed();
  std::vector<std::string> texts;
  for (int i = 0; i < sk_GENERAL_NAME_num(names.get()); ++i) {
    GENERAL_NAME* name = sk_GENERAL_NAME_value(names.get(), i);
    if (!name) throw GetSubjectAltName_Failed();
    if (name->type == GEN_DNS) texts.push_back(DNSNameText(name->d.dNSName));
  }
  return texts;
}

OwnedX509Extension SubjectAltNameExtension(const X509* certificate) {
  if (!certificate) return nullptr;
  const int index = X509_get_ext_by_NID(certificate, NID_subject_alt_name, -1);
  if (index < 0) return nullptr;
  return DuplicateX509Extension(X509_get_ext(certificate, index));
}

}  // namespace X509Certificate
