/*
 * Wraps OpenSSL's PKCS#7 calls so that failures become typed exceptions and new structures have an
 * owner. To build a message, its type is set first, then content, certificates, signers or
 * recipients are added, and the content is written through the chain from PKCS7DataInit. To read
 * one, ReadPKCS7 decodes it and PKCS7DataDecode gives a chain to read the content from. A
 * signature is checked last, against digests that have already seen the content.
 */
#include "crypto/pkcs7.h"

#include <openssl/err.h>

#include "data/streams/data_feeding.h"
#include "platform/streams/data_reader.h"

void FreePKCS7(PKCS7* p7) { PKCS7_free(p7); }

OwnedPKCS7 NewPKCS7() {
  PKCS7* p7 = PKCS7_new();
  if (!p7) throw CreatePKCS7Failed();
  return OwnedPKCS7(p7);
}

OwnedPKCS7 DuplicatePKCS7(PKCS7* p7) {
  PKCS7* copy = PKCS7_dup(p7);
  if (!copy) throw DuplicatePKCS7Failed();
  return OwnedPKCS7(copy);
}

void PKCS7SetType(PKCS7* p7, int contentTypeNid) {
  if (PKCS7_set_type(p7, contentTypeNid) == 0) throw PKCS7SetTypeFailed();
}

void PKCS7ContentNew(PKCS7* p7, int contentTypeNid) {
  if (PKCS7_content_new(p7, contentTypeNid) == 0) throw PKCS7ContentNewFailed();
}

long PKCS7SetDetached(PKCS7* p7, long flag) { return PKCS7_ctrl(p7, PKCS7_OP_SET_DETACHED_SIGNATURE, flag, nullptr); }

// Fails for types without encrypted content, such as signed data.
void PKCS7SetCipher(PKCS7* p7, const EVP_CIPHER* cipher) {
  if (PKCS7_set_cipher(p7, cipher) == 0) throw PKCS7SetCipherFailed();
}

void PKCS7AddRecipient(PKCS7* p7, X509* certificate) {
  // This library call returns the new recipient info, not a status, so failure is null.
  if (!PKCS7_add_recipient(p7, certificate)) throw PKCS7AddRecipientFailed();
}

void PKCS7AddRecipients(PKCS7* p7, const STACK_OF(X509) * certificates) {
  // A null stack counts as -1 and adds nothing. When one certificate fails, the recipients added
  // before it stay in the structure.
  for (int i = 0; i < sk_X509_num(certificates); ++i) PKCS7AddRecipient(p7, sk_X509_value(certificates, i));
}

void PKCS7AddCertificate(PKCS7* p7, X509* certificate) {
  if (PKCS7_add_certificate(p7, certificate) == 0) throw PKCS7AddCertificateFailed();
}

void PKCS7AddCertificates(PKCS7* p7, const STACK_OF(X509) * certificates) {
  for (int i = 0; i < sk_X509_num(certificates); ++i) PKCS7AddCertificate(p7, sk_X509_value(certificates, i));
}

void PKCS7AddCRL(PKCS7* p7, X509_CRL* crl) {
  if (PKCS7_add_crl(p7, crl) == 0) throw PKCS7AddRevocationListFailed();
}

void PKCS7AddCRLs(PKCS7* p7, const STACK_OF(X509_CRL) * crls) {
  for (int i = 0; i < sk_X509_CRL_num(crls); ++i) PKCS7AddCRL(p7, sk_X509_CRL_value(crls, i));
}

void PKCS7AddSigner(PKCS7* p7, PKCS7_SIGNER_INFO*& signer) {
  if (PKCS7_add_signer(p7, signer) == 0) throw PKCS7AddSignerFailed();
  signer = nullptr;
}

PKCS7_SIGNED* PKCS7SignedContent(PKCS7* p7) {
  // The type is tested before d.sign because `d` is a union: for another type the same bytes are a
  // pointer to something else.
  if (!p7 || OBJ_obj2nid(p7->type) != NID_pkcs7_signed || !p7->d.sign) throw WrongPKCS7Type();
  return p7->d.sign;
}

PKCS7_ENVELOPE* PKCS7EnvelopedContent(PKCS7* p7) {
  if (!p7 || OBJ_obj2nid(p7->type) != NID_pkcs7_enveloped || !p7->d.enveloped) throw WrongPKCS7Type();
  return p7->d.enveloped;
}

OwnedX509ReferenceStack PKCS7Signers(PKCS7* p7, STACK_OF(X509) * extraCertificates) {
  // The library picks certificates by issuer and serial and checks no signature. The new stack
  // only refers to certificates of `p7` or `extraCertificates`, so those must outlive it.
  STACK_OF(X509)* signers = PKCS7_get0_signers(p7, extraCertificates, 0);
  // An absent signer is an answer here, not a failure; its queued errors would otherwise turn up
  // in the text of a later exception.
  if (!signers) ERR_clear_error();
  return OwnedX509ReferenceStack(signers);
}

namespace PKCS7SignerInfo {

bool MatchesCertificate(const PKCS7_SIGNER_INFO* signer, const X509* certificate) {
  if (!signer || !signer->issuer_and_serial || !certificate) return false;
  const X509_NAME* issuer = signer->issuer_and_serial->issuer;
  const ASN1_INTEGER* serial = signer->issuer_and_serial->serial;
  const X509_NAME* certificateIssuer = X509_get_issuer_name(certificate);
  const ASN1_INTEGER* certificateSerial = X509_get0_serialNumber(certificate);
  if (!issuer || !serial || !certificateIssuer || !certificateSerial) return false;
  // A serial number is unique only within one issuer, so both must agree.
  return ASN1_INTEGER_cmp(serial, certificateSerial) == 0 && X509_NAME_cmp(issuer, certificateIssuer) == 0;
}

}  // namespace PKCS7SignerInfo

OwnedPKCS7 ReadPKCS7(BIO* bio) {
  PKCS7* p7 = d2i_PKCS7_bio(bio, nullptr);
  if (!p7) throw ReadPKCS7Failed();
  return OwnedPKCS7(p7);
}

void WritePKCS7(BIO* bio, PKCS7* p7) {
  if (i2d_PKCS7_bio(bio, p7) == 0) throw WritePKCS7Failed();
}

std::string WritePKCS7ToString(PKCS7* p7) {
  std::string encoded;
  StringReceiver receiver(encoded);
  receiver.Begin();
  {
    // The inner block frees the writer before End, so nothing can reach the receiver after it has
    // been ended.
    OwnedBIO writer = NewDataWriterBIO(receiver);
    WritePKCS7(writer.get(), p7);
  }
  receiver.End();
  return encoded;
}

OwnedBIO PKCS7DataInit(PKCS7* p7, DataReceiver& receiver) {
  OwnedBIO writer = NewDataWriterBIO(receiver);
  // Digest and cipher filters are put in front of the writer. The receiver must outlive the
  // returned chain, which still writes to it.
  BIO* chain = PKCS7_dataInit(p7, writer.get());
  if (!chain) throw PKCS7DataInitFailed();
  writer.release();  // now the chain's end
  return OwnedBIO(chain);
}

OwnedBIO PKCS7DataDecode(PKCS7* p7, EVP_PKEY* key, DataReader& reader, X509* certificate) {
  OwnedBIO source = NewDataReaderBIO(reader);
  BIO* chain = PKCS7_dataDecode(p7, key, source.get(), certificate);
  if (!chain) throw PKCS7DataDecodeFailed();
  // Ownership passes on only once the chain exists: until then the throw above frees the source,
  // and afterwards the chain still needs it.
  source.release();
  return OwnedBIO(chain);
}

void PKCS7SignatureVerify(BIO* bio, PKCS7* p7, PKCS7_SIGNER_INFO* signer, X509* certificate) {
  // The library answers 0 for a mismatch and a negative number for some errors; both count as
  // failure. The certificate's own trust is not examined here.
  if (PKCS7_signatureVerify(bio, p7, signer, certificate) <= 0) throw PKCS7SignatureVerifyFailed();
}
