/*
 * Fills a certificate record by printing OpenSSL structures into memory BIOs and copying the text
 * out. ParseCertificateData drives the helpers: names, serial number and validity come first, then
 * the two algorithm names, then the first common name. A serial number or one-line name that
 * cannot be printed throws CertificateDataError, while an unnamed algorithm or a missing common
 * name only leaves its field empty.
 */
#include "crypto/certificate_data.h"

#include <memory>

#include <openssl/bn.h>
#include <openssl/objects.h>

#include "crypto/asn1_time.h"
#include "crypto/openssl/bio.h"
#include "crypto/x509_certificate.h"
#include "data/unicode/icu_case_mapping.h"

namespace {

// XN_FLAG_SEP_CPLUS_SPC with the RFC 2253 string flags, but without ASN1_STRFLGS_ESC_MSB, so
// that UTF-8 stays as it is.
constexpr unsigned long kNameFlags = XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_CTRL |
                                     ASN1_STRFLGS_ESC_QUOTE | ASN1_STRFLGS_UTF8_CONVERT | ASN1_STRFLGS_DUMP_UNKNOWN |
                                     ASN1_STRFLGS_DUMP_DER;
// Pins the sum of the flags: 0x20000 for the separator, 0x300 for the two dump flags and 0x1B for
// the escapes and UTF-8 conversion (1 + 2 + 8 + 0x10).
static_assert(kNameFlags == 0x2031B);
constexpr unsigned long kCommonNameFlags = ASN1_STRFLGS_ESC_2253 | ASN1_STRFLGS_ESC_QUOTE | ASN1_STRFLGS_UTF8_CONVERT;
static_assert(kCommonNameFlags == 25);

OwnedBIO NewWritableMemoryBIO() { return NewBIO(BIO_s_mem()); }

// The data pointer belongs to the BIO and has no terminating zero, so the text is copied by length
// while the BIO is alive.
std::string MemoryBIOText(BIO* bio) {
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  return length > 0 && data ? std::string(data, static_cast<std::size_t>(length)) : std::string();
}

// BN_print writes upper-case hexadecimal without a prefix: serial 255 gives "FF", which
// ParseCertificateData stores as "ff".
std::string SerialNumberText(const X509* certificate) {
  const ASN1_INTEGER* serial = X509_get0_serialNumber(certificate);
  if (!serial) throw CertificateDataError();
  std::unique_ptr<BIGNUM, decltype(&BN_free)> number(ASN1_INTEGER_to_BN(serial, nullptr), BN_free);
  if (!number) throw CertificateDataError();
  OwnedBIO bio = NewWritableMemoryBIO();
  if (BN_print(bio.get(), number.get()) != 1) throw CertificateDataError();
  return MemoryBIOText(bio.get());
}

inspector_string Text(const std::string& text) { return inspector_string(UText(text)); }

// Empty when the library has no name for it.
inspector_string OptionalObjectName(const ASN1_OBJECT* object) {
  try {
    return Text(ObjectNameText(object));
  } catch (const CertificateDataError&) {
    return inspector_string();
  }
}

}  // namespace

std::string CertificateNameText(const X509_NAME* name) {
  if (!name) throw CertificateDataError();
  OwnedBIO bio = NewWritableMemoryBIO();
  // Only a negative result is an error; a name without entries prints nothing and gives an empty
  // text.
  if (X509_NAME_print_ex(bio.get(), name, 0, kNameFlags) < 0) throw CertificateDataError();
  return MemoryBIOText(bio.get());
}

std::string ObjectNameText(const ASN1_OBJECT* object) {
  if (!object) throw CertificateDataError();
  const int nid = OBJ_obj2nid(object);
  // OBJ_nid2ln has a text even for NID_undef, so an unknown object is sorted out here and does not
  // pass as a named one.
  const char* name = nid == NID_undef ? nullptr : OBJ_nid2ln(nid);
  if (!name) throw CertificateDataError();
  return name;
}

void ParseCertificateData(X509CertificateRecord& record, X509* certificate) {
  record.version = static_cast<std::int32_t>(X509Certificate::Version(certificate));
  // SHA-1 has 20 bytes, hence 40 hexadecimal digits. The fresh value matters because Append would
  // add to the digits of an earlier parse.
  record.sha1 = FixedCapacityText<40>();
  record.sha1.Append(UText(X509Certificate::SHA1Thumbprint(certificate).ToHexString()));
  record.invalidBefore = ASN1TimeToMicroseconds(X509_get0_notBefore(certificate));
  record.invalidAfter = ASN1TimeToMicroseconds(X509_get0_notAfter(certificate));
  record.serialNumber = inspector_string(UTF8ToLower(UText(SerialNumberText(certificate))).AsUText());
  record.subject = Text(CertificateNameText(X509_get_subject_name(certificate)));
  record.issuer = Text(CertificateNameText(X509_get_issuer_name(certificate)));

  // Cleared up front because the common name part below returns early, and a reused record must
  // not keep old values.
  record.signatureAlgorithm = inspector_string();
  record.publicKeyAlgorithm = inspector_string();
  record.subjectCommonName = inspector_string();
  record.hasSubjectCommonName = false;

  // The algorithm inside the signed part, which a forger cannot change apart from the signature.
  const X509_ALGOR* signature = X509_get0_tbs_sigalg(certificate);
  const ASN1_OBJECT* signatureObject = nullptr;
  // Without an algorithm the object stays null, which ObjectNameText rejects and
  // OptionalObjectName turns into an empty field. The object is borrowed from the certificate and
  // not freed.
  if (signature) X509_ALGOR_get0(&signatureObject, nullptr, nullptr, signature);
  record.signatureAlgorithm = OptionalObjectName(signatureObject);

  ASN1_OBJECT* keyObject = nullptr;
  X509_PUBKEY* key = X509_get_X509_PUBKEY(certificate);
  if (key) X509_PUBKEY_get0_param(&keyObject, nullptr, nullptr, nullptr, key);
  record.publicKeyAlgorithm = OptionalObjectName(keyObject);

  const X509_NAME* subject = X509_get_subject_name(certificate);
  // Starting at -1 makes the search include entry 0. The flag set at the end tells an absent
  // common name from one that is present but empty.
  const int index = X509_NAME_get_index_by_NID(subject, NID_commonName, -1);
  if (index < 0) return;
  const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, index));
  OwnedBIO bio = NewWritableMemoryBIO();
  if (!value || ASN1_STRING_print_ex(bio.get(), value, kCommonNameFlags) < 0) return;
  record.subjectCommonName = Text(MemoryBIOText(bio.get()));
  record.hasSubjectCommonName = true;
}
