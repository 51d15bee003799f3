// OpenSSLError: the failure of a call into OpenSSL. Each subclass names one failing call or
// condition and adds nothing; the base turns the calling thread's OpenSSL error queue into the
// failure's text the first time the text is asked for, so the library's reasons appear only
// when the text is read on the thread where the call failed.
#pragma once

#include <optional>
#include <string>

#include "platform/exceptions/debuggable_exception.h"

class OpenSSLError : public DebuggableException {
 public:
  // The queued reasons joined by "; ", then " (" class name ")"; the class name alone when
  // the queue was empty. Empties the queue; later calls return the first text.
  const char* what() const noexcept override;
  // The same text in UTF-8 (the class name when it cannot be converted).
  UText GetMessage() const override;

 private:
  mutable std::optional<std::string> text_;
  mutable std::string message_;
};

// The reason text of an OpenSSL error code, or the null-reason text for a code without one.
std::string OpenSSLReasonText(unsigned long code);

// BIOs and keys.
struct NewBIOFailed : OpenSSLError {};
struct NewReadingBIOFailed : OpenSSLError {};
struct NewWritingBIOFailed : OpenSSLError {};
struct NewDigestBIOFailed : OpenSSLError {};
struct BIOReadFailed : OpenSSLError {};
struct BIOWriteFailed : OpenSSLError {};
struct FlushBIOFailed : OpenSSLError {};
struct ReadPrivateKeyFailed : OpenSSLError {};
// The key's algorithm or protection is not available in the mode in force.
struct DisabledForFIPSReadFailed : ReadPrivateKeyFailed {};
struct WritePrivateKeyFailed : OpenSSLError {};
struct CreatePrivateKeyFailed : OpenSSLError {};
struct PEMReadPublicKeyFailed : OpenSSLError {};
struct PEMWritePublicKeyFailed : OpenSSLError {};
struct DuplicatePrivateKey_Failed : OpenSSLError {};
// A key is absent or neither 2048 nor 4096 bits.
struct KeyDefaultSizeFailed : OpenSSLError {};
struct RSA_public_encrypt_failed : OpenSSLError {};
struct RSA_private_decrypt_failed : OpenSSLError {};
struct BIO_read_filenameFailed : OpenSSLError {};
struct BIO_write_filenameFailed : OpenSSLError {};

// PKCS#7.
struct CreatePKCS7Failed : OpenSSLError {};
struct PKCS7ContentNewFailed : OpenSSLError {};
struct DuplicatePKCS7Failed : OpenSSLError {};
struct PKCS7SetTypeFailed : OpenSSLError {};
struct PKCS7SetCipherFailed : OpenSSLError {};
struct PKCS7AddRecipientFailed : OpenSSLError {};
struct PKCS7AddCertificateFailed : OpenSSLError {};
struct PKCS7AddRevocationListFailed : OpenSSLError {};
struct PKCS7AddSignerFailed : OpenSSLError {};
// Not of the content type the accessor expects, or without content.
struct WrongPKCS7Type : OpenSSLError {};
struct ReadPKCS7Failed : OpenSSLError {};
struct WritePKCS7Failed : OpenSSLError {};
struct PKCS7DataInitFailed : OpenSSLError {};
struct PKCS7DataDecodeFailed : OpenSSLError {};
struct PKCS7SignatureVerifyFailed : OpenSSLError {};

// Certificates.
struct CreateX509Failed : OpenSSLError {};
struct DuplicateX509_Failed : OpenSSLError {};
struct SetX509Version_Failed : OpenSSLError {};
struct SetX509SerialNumber_Failed : OpenSSLError {};
struct SetX509IssuerName_Failed : OpenSSLError {};
struct SetX509SubjectName_Failed : OpenSSLError {};
struct SetX509NotBefore_Failed : OpenSSLError {};
struct SetX509NotAfter_Failed : OpenSSLError {};
struct MissingNotBeforeValue : OpenSSLError {};
struct MissingNotAfterValue : OpenSSLError {};
struct SetX509PublicKey_Failed : OpenSSLError {};
struct SHA1HashFailed : OpenSSLError {};
struct SignX509_Failed : OpenSSLError {};
struct CertificateDoesNotMatchPrivateKey : OpenSSLError {};
struct PEMReadX509Failed : OpenSSLError {};
struct PEMWriteX509Failed : OpenSSLError {};
struct RandomSerialNumberFailed : OpenSSLError {};
struct SerialNumberFailed : OpenSSLError {};
// The subject-alternative-name extension is absent, undecodable or holds an unusable entry.
struct GetSubjectAltName_Failed : OpenSSLError {};

// Certificate revocation lists.
struct CreateX509_CRL_Failed : OpenSSLError {};
struct DuplicateX509_CRL_Failed : OpenSSLError {};
struct SetCRLIssuerName_Failed : OpenSSLError {};
struct SetCRLLastUpdate_Failed : OpenSSLError {};
struct SetCRLNextUpdate_Failed : OpenSSLError {};
struct AddCRLExtension_Failed : OpenSSLError {};
struct DeleteCRLExtensionsByNID_Failed : OpenSSLError {};
struct AddX509_REVOKED_Failed : OpenSSLError {};
struct SortCRL_Failed : OpenSSLError {};
struct SignCRL_Failed : OpenSSLError {};
struct ReadX509_CRLFailed : OpenSSLError {};
struct ReadCRLFile_Failed : OpenSSLError {};
struct CreateX509_CRLStackFailed : OpenSSLError {};
struct WriteX509_CRLStackFailed : OpenSSLError {};
struct ReadX509_CRLStackFailed : OpenSSLError {};
struct AddX509_CRLFailed : OpenSSLError {};
struct RemoveX509_CRLFailed : OpenSSLError {};

// Stores and verification.
struct NewX509_STORE_Failed : OpenSSLError {};
struct DuplicateX509_STORE_Failed : OpenSSLError {};
struct SetVerifyParamFailed : OpenSSLError {};
struct NewX509_OBJECT_Failed : OpenSSLError {};
struct AddToX509_STORE_Failed : OpenSSLError {};
struct X509_STORE_CTX_new_Failed : OpenSSLError {};
struct X509_STORE_CTX_init_Failed : OpenSSLError {};
// A verification was asked for without a trust store.
struct NoTrustedCertificates : OpenSSLError {};

// Stacks and names.
struct CreateX509ReferenceStackFailed : OpenSSLError {};
struct CreateX509StackFailed : OpenSSLError {};
struct PushX509Failed : OpenSSLError {};
struct PopX509Failed : OpenSSLError {};
// No certificate of the stack issued the given one.
struct FindIssuerCertificateFailed : OpenSSLError {};
struct InvalidIndexForX509Stack : OpenSSLError {};
struct GetCertAsStrongRefAtFailed : OpenSSLError {};
struct ReadX509StackFailed : OpenSSLError {};
struct CreateX509_NAME_Failed : OpenSSLError {};
struct AddX509_NAME_Entry_Failed : OpenSSLError {};

// Extensions.
struct NewAuthorityKeyID_Failed : OpenSSLError {};
struct MakeAuthorityKeyID_Failed : OpenSSLError {};
struct RegisterX509ExtensionType_Failed : OpenSSLError {};
struct DuplicateX509Extension_Failed : OpenSSLError {};
struct MakeX509Extension_Failed : OpenSSLError {};
struct AddCertificateExtension_Failed : OpenSSLError {};

// Random numbers.
struct RAND_bytesFailed : OpenSSLError {};
